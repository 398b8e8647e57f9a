#pragma once

// Whether optional content is present in the data tree, looked up through
// the virtual file system (files inside mounted packs count):
//   IsIWInstalled   the earlier product's map packages (asked only when the
//                   configured language, Cfg.Language, is "polish");
//   IsVauxInstalled the expansion's map packages;
//   IsOnyxEdition   the special edition's HUD texture.
bool IsIWInstalled();
bool IsVauxInstalled();
bool IsOnyxEdition();

// The level folders of the optional map pack, which the map lists hide
// while IsIWInstalled is false: the scripts' list OptionalMapPack when it
// is a table, else the pack's own seven folders (the host programs open
// their server pages before the game scripts define the list). Letter case
// is ignored.
bool IsOptionalMapPackFolder(char const* folder);
