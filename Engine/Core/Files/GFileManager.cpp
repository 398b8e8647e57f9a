#include "Core/Files/GFileManager.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GPack.h"
#include "Core/System/LogBuffer.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool gQuiet = false;
}

GFileManager GFileMan;
GFileManager GFileManAudio;

GFileManager::GFileManager()
    : m_zipFile(nullptr), m_pakFile(nullptr), m_searchGeneration(0), m_index(nullptr)
{
    m_pakTarget[0] = 0;
    m_pakTemp[0] = 0;
}

GFileManager::~GFileManager()
{
    while (m_openFiles.count > 0) {
        GFile* f = m_openFiles.data[m_openFiles.count - 1];
        DetachFile(f);
        delete f;
    }
}

GFile* GFileManager::Add(GFile* file)
{
    if (!file)
        return nullptr;
    file->SetOwner(this);
    m_openFiles.Add(file);
    return file;
}

void GFileManager::DetachFile(GFile* file)
{
    if (!file)
        return;
    int i = m_openFiles.Find(file);
    if (i < 0)
        return;
    file->SetOwner(nullptr);
    m_openFiles.FastRemove(i);
}

bool GFileManager::DeliverMemFile(char const*, char const*, void const*, std::int32_t)
{
    return false;
}

void GFileManager::SetQuiet(bool quiet)
{
    gQuiet = quiet;
}

void GFileManager::LogFileError(char const* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    GLog.Print("%s", line);
    if (!gQuiet)
        std::fputs(line, stderr);
}
