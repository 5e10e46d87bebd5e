// The receiver of one result row's cells as the engine stores them, so that a reader
// (the datasets' row store) decodes a row without values passing through QVariant and
// without reaching the engine's C API.
#pragma once

#include <QtGlobal>

namespace tenrod {

class EngineRowSink
{
public:
    virtual void addNull() = 0;
    virtual void addInt(qint64 value) = 0;
    virtual void addDouble(double value) = 0;
    virtual void addText(const char* utf8, int size) = 0;
    virtual void addBlob(const char* data, int size) = 0;

protected:
    ~EngineRowSink() = default;
};

} // namespace tenrod
