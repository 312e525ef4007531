#include "cryptography/CSError.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void CSError::clear()
{
    m_Code = 0;
    m_Text[0] = '\0';
}

void CSError::set(int code, const char *format, ...)
{
    m_Code = code;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(m_Text, sizeof(m_Text), format, arguments);
    va_end(arguments);
}

void CSError::setOutOfMemory(const char *component)
{
    if (component)
        set(eOutOfMemory, "%s: Out of memory", component);
    else
        set(eOutOfMemory, "Out of memory");
}

void CSError::setKeyExists(const char *name, int version)
{
    set(eKeyExists, "Key '%s', version %d, already exists", name, version);
}

void CSError::setFileNotFound()
{
    char text[TextSize];
    snprintf(text, sizeof(text), "%s", strerror(ENOENT));
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    set(eFileNotFound, "%s", text);
}
