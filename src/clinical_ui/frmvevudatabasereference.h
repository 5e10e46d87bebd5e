// TFrmVevuDatabaseReference: the page of the ten code lists (drugs, intolerances,
// locations, marital status, modes of entry, origins, professions, programmes,
// referral places, TB regimens). One cached page is re-pointed from list to list; it
// opens on the list, and its form (code, short and long label) has no tab of its own.
#pragma once

#include "ui/frmcodatabase.h"

class QLabel;
class TRxDbEdit;
class TRxDbEditCalc;

class TFrmVevuDatabaseReference : public TFrmCODatabase
{
    Q_OBJECT
public:
    explicit TFrmVevuDatabaseReference(QWidget* parent = nullptr);

    QLabel* LblReference = nullptr;
    QLabel* LblValue = nullptr;
    QLabel* LblLookupShort = nullptr;
    QLabel* LblLookup = nullptr;
    TRxDbEditCalc* EdtCalcValue = nullptr;
    TRxDbEdit* EdtLookupShort = nullptr;
    TRxDbEdit* EdtLookup = nullptr;
};
