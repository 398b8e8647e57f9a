/*
 * Cuts script text into words and delimiters, one token per call to Next. Characters gather in
 * pending and reach word only when a word is complete, which is why a lone delimiter leaves the
 * earlier word readable. Next saves position, quote state and delimiter before it reads, giving
 * PutBack exactly one step.
 */
#include "Render/Materials/ShaderScriptTokenizer.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The zero test is needed because strchr also finds the terminating zero of its string.
bool IsDelimiter(char c)
{
    return c != 0 && std::strchr("(),<=>[]{}", c) != nullptr;
}

bool IsBlank(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}
} // namespace

ShaderScriptTokenizer::ShaderScriptTokenizer(char const* source, int size)
{
    if (size < 0)
        size = 0;
    int n = 0;
    while (n < size && source && source[n] != 0)
        ++n;
    // The extra zero byte lets Next look one character ahead at the end of the text.
    text = new char[n + 1];
    if (n > 0)
        std::memcpy(text, source, static_cast<size_t>(n));
    text[n] = 0;
    length = n;
}

ShaderScriptTokenizer::~ShaderScriptTokenizer()
{
    delete[] text;
}

void ShaderScriptTokenizer::CompleteWord()
{
    for (int i = 0; i < wordLength; ++i)
    {
        const char c = pending[i];
        word[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    word[wordLength] = 0;
    wordLength = 0;
    hasWord = true;
}

bool ShaderScriptTokenizer::Next()
{
    previousDelimiter = delimiter;
    savedPosition = position;
    savedInQuotes = inQuotes;
    delimiter = 0;
    hasWord = false;
    wordLength = 0;

    while (position < length)
    {
        const char c = text[position];
        // Checked before the quotes, so it applies inside them too. "a//b" gives "a", a token
        // without a word, then "/b".
        if (c == '/' && text[position + 1] == '/')
        {
            if (wordLength > 0)
            {
                // The word ends here; the slashes are read again.
                CompleteWord();
                return true;
            }
            ++position; // stand on the second slash, which starts a new word
            return true;
        }
        ++position;
        if (c == '"')
        {
            if (!inQuotes)
            {
                inQuotes = true;
                continue;
            }
            inQuotes = false;
            if (wordLength == 0)
            {
                position = length; // an empty quoted word ends the text
                return false;
            }
            CompleteWord();
            return true;
        }
        if (!inQuotes)
        {
            if (IsBlank(c))
            {
                if (wordLength > 0)
                {
                    CompleteWord();
                    return true;
                }
                continue;
            }
            if (IsDelimiter(c))
            {
                delimiter = c;
                if (wordLength > 0)
                {
                    --position; // the delimiter is read again as a token of its own
                    CompleteWord();
                }
                return true;
            }
        }
        // Characters beyond the limit are consumed but not stored.
        if (wordLength < MaxWord)
            pending[wordLength++] = c;
    }
    if (wordLength > 0)
    {
        CompleteWord();
        return true;
    }
    return false;
}

void ShaderScriptTokenizer::PutBack()
{
    // A second call in a row changes nothing, as the saved position stays the same.
    position = savedPosition;
    inQuotes = savedInQuotes;
    delimiter = previousDelimiter;
}

int ShaderScriptTokenizer::WordInt() const
{
    // Trailing text is ignored, so "12ab" gives 12.
    return static_cast<int>(std::strtol(word, nullptr, 10));
}

float ShaderScriptTokenizer::WordFloat() const
{
    return std::strtof(word, nullptr);
}
