// TDmData: creation, language hook.
#include "clinical/dmdata.h"

#include "app/paths.h"

// Set by the constructor and cleared by the destructor only while it still points at that
// instance, so destroying an older instance leaves a newer one registered.
TDmData* DmData = nullptr;

TDmData::TDmData(QObject* parent) : TDmDataRoot(QStringLiteral("DmData"), parent)
{
    DmData = this;
    applyLanguage();
    CompactLimit = tenrod::readSettingInt(QStringLiteral("Database"),
                                          QStringLiteral("Compact Limit"), 50);
}

TDmData::~TDmData()
{
    if (DmData == this)
        DmData = nullptr;
}

void TDmData::languageChanged()
{
}
