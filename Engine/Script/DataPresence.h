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
