// The clinical data module: the database component, the schema declarations, the
// datasets and the clinical rules. One instance, DmData, lives from start to end.
#pragma once

#include "data/dmdataroot.h"

class TDmData : public TDmDataRoot
{
    Q_OBJECT
public:
    explicit TDmData(QObject* parent = nullptr);
    ~TDmData() override;

    // Settings "Database"/"Compact Limit", read (and written back) at creation.
    int CompactLimit = 50;

protected:
    void languageChanged() override;
};

extern TDmData* DmData;
