// CodeListPage: the page of the ten code lists (drugs, intolerances,
// locations, marital status, modes of entry, origins, professions, programmes,
// referral places, TB regimens). One cached page is re-pointed from list to list; it
// opens on the list, and its form (code, short and long label) has no tab of its own.
#pragma once

#include "ui/databasepage.h"

class QLabel;

namespace tenrod {

class DataEdit;
class CalcEdit;

class CodeListPage : public DatabasePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabaseReference")
public:
    explicit CodeListPage(QWidget* parent = nullptr);

    QLabel* LblReference = nullptr;
    QLabel* LblValue = nullptr;
    QLabel* LblLookupShort = nullptr;
    QLabel* LblLookup = nullptr;
    CalcEdit* EdtCalcValue = nullptr;
    DataEdit* EdtLookupShort = nullptr;
    DataEdit* EdtLookup = nullptr;
};

} // namespace tenrod
