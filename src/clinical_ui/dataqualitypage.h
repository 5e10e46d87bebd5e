// DataQualityPage: the data-quality checks with the number of records breaking each; a
// check shows its records, and a double click opens the record on its form for
// correction. The counts are computed again each time the page is shown, so that a
// correction made on the form shows on return.
#pragma once

#include "ui/page.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace tenrod {

class DataQualityPage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDataQuality")
public:
    explicit DataQualityPage(QWidget* parent = nullptr);

    // Runs every check again and shows the counts; keeps the chosen check.
    void Refresh();
    // Shows the records of the check at `index` (in file order).
    void ShowCheck(int index);
    // Opens the finding at `row` of the records list on its page, on that record.
    bool OpenFinding(int row);

    QTreeWidget* Checks = nullptr; // title, count
    QLabel* Description = nullptr;
    QTableWidget* Findings = nullptr;
    QPushButton* BtnExport = nullptr; // the records of the check, as any list exports
    QPushButton* BtnPrint = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QString currentTitle() const;
    QList<QList<QVariantList>> m_rows; // per check: RecordKey, PatientKey, Patient, values
    QStringList m_errors;              // per check: the engine's message when it failed
    int m_current = -1;
    QStringList m_captions{QString(), QString()};
};

} // namespace tenrod
