// AuditPage: the audit trail of a database (file or server), read only: who added, changed or
// deleted which field of which record and when, and the saves refused because another
// user had changed the record; filtered by table, role and period, newest first, and
// exported as the other report tables are.
#pragma once

#include "ui/page.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tenrod {

class EngineDatabase;

// Whether the audit page is offered: a database with a trail its user may read.
bool offerAuditPage(EngineDatabase* db);

class AuditPage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuAudit")
public:
    explicit AuditPage(QWidget* parent = nullptr);

    // The database whose trail is shown; null shows nothing. Lists its tables.
    void setDatabase(EngineDatabase* db);
    // Reads the trail again with the filters.
    void Refresh();

    // The most lines read at once; the count says when there were more.
    static constexpr int MaxLines = 5000;

    QComboBox* CbxTable = nullptr; // first item: every table
    QLineEdit* EdtRole = nullptr;
    QDateEdit* EdtFrom = nullptr;
    QDateEdit* EdtTo = nullptr; // inclusive
    QPushButton* BtnRefresh = nullptr;
    QPushButton* BtnExport = nullptr;
    QLabel* LblCount = nullptr;
    QTableWidget* Entries = nullptr; // time, role, action, table, record, field, old, new

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QString actionText(const QString& action) const;

    EngineDatabase* m_db = nullptr;
    QStringList m_captions;
    QStringList m_actions; // insert, update, delete, refused
    QString m_title, m_allTables, m_lines, m_more;
    int m_shown = 0;
};

} // namespace tenrod
