// IndicatorsPage: the programme indicators of a period (month, quarter, year or custom)
// broken down by sex and age band; a count shows the patients behind it, and a patient
// of that list opens on the patient page. WorkListsPage: the patients to call back, to
// trace or to test, most urgent first. Both export what they show and print it.
#pragma once

#include "ui/page.h"

#include <QDate>
#include <QList>
#include <QVariant>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tenrod {

class ReportTablePage : public Page
{
    Q_OBJECT
public:
    // Opens the patient on the patient page; false when the page cannot show it.
    bool OpenPatient(qint64 patient);

protected:
    using Page::Page;
    // Fills `table` with the rows (the first value of each row, hidden, is the patient key
    // when `keyed`).
    static void fill(QTableWidget* table, const QStringList& heads, const QList<QVariantList>& rows,
                     bool keyed);
    QString text(const char* key, const char* english) const;
};

class IndicatorsPage : public ReportTablePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuIndicators")
public:
    explicit IndicatorsPage(QWidget* parent = nullptr);

    enum class Period
    {
        Month,
        Quarter,
        Year,
        Custom
    };
    // The period containing `day` (Custom keeps the dates as they are).
    void SetPeriod(Period period, const QDate& day);
    void Compute();
    // Lists the patients behind the cell (row: indicator, column: breakdown).
    void ShowPatients(int row, int column);

    QComboBox* CbxPeriod = nullptr;
    QDateEdit* EdtFrom = nullptr;
    QDateEdit* EdtTo = nullptr;
    QPushButton* BtnCompute = nullptr;
    QPushButton* BtnExport = nullptr;
    QPushButton* BtnPrint = nullptr;
    QTableWidget* Table = nullptr;
    QLabel* LblPatients = nullptr;
    QTableWidget* Patients = nullptr;
    QPushButton* BtnExportPatients = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QString title() const; // the title and the period
    Period m_period = Period::Quarter;
    QStringList m_columns; // sex/age label of each value column: "all|all", "female|all"...
    bool m_computed = false;
};

class WorkListsPage : public ReportTablePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuWorkLists")
public:
    explicit WorkListsPage(QWidget* parent = nullptr);
    void Refresh();

    QComboBox* CbxList = nullptr;
    QPushButton* BtnExport = nullptr;
    QPushButton* BtnPrint = nullptr;
    QTableWidget* Table = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace tenrod
