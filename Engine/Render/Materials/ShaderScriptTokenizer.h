#pragma once

#include <cstdint>

// Splits the text of one shader script into tokens.
//
// A token is a word, a delimiter, or a word carrying the delimiter that ended
// it. Words end at blanks (tab, line feed, carriage return, space) and at the
// delimiters ( ) , < = > [ ] { }; a word ended by a delimiter carries it, and
// the delimiter is then read again as a token of its own, so "name{" gives
// the word "name" with "{" and then "{" alone. A delimiter read alone keeps
// the word of the token before. Double quotes enclose a word that may hold
// blanks and delimiters; an empty quoted word ends the text. Two slashes in a
// row end a pending word, or give one token without a new word and without a
// delimiter; the second slash then begins a new word. There is no comment
// syntax. Words are lower-cased (A to Z) and hold at most 257 characters;
// further characters of a longer word are dropped.
class ShaderScriptTokenizer
{
public:
    static constexpr int MaxWord = 257;

    // The text is copied; size bytes, a zero byte ends it early.
    ShaderScriptTokenizer(char const* text, int size);
    virtual ~ShaderScriptTokenizer();
    ShaderScriptTokenizer(ShaderScriptTokenizer const&) = delete;
    ShaderScriptTokenizer& operator=(ShaderScriptTokenizer const&) = delete;

    // Reads the next token; false when none remains.
    virtual bool Next();
    // Always true; kept for its slot.
    virtual bool Valid() { return true; }

    // Steps back to the start of the current token and restores the
    // delimiter of the token before; the word stays as it is.
    void PutBack();

    char const* Word() const { return word; }
    // 0 when the token carries no delimiter.
    char Delimiter() const { return delimiter; }
    // True when this token completed a word (false for a delimiter alone and
    // for the token of two slashes, which keep the word before).
    bool HasWord() const { return hasWord; }
    // The word as a decimal integer / float (0 when it is no number).
    int WordInt() const;
    float WordFloat() const;

private:
    void CompleteWord();

    char* text = nullptr;
    int length = 0;
    int position = 0;
    int savedPosition = 0;
    char word[MaxWord + 1] = {};
    char pending[MaxWord + 1] = {};
    int wordLength = 0;
    char delimiter = 0;
    char previousDelimiter = 0;
    bool inQuotes = false;
    bool savedInQuotes = false;
    bool hasWord = false;
};
