// PatientSummaryView: the summary of one patient on one screen: status, treatment lines,
// charts of CD4, viral load (log scale, 1,000 and 50 drawn) and weight, visits, TB
// episodes and pregnancies. Saves as a PDF of one or two pages for a referral letter.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace tenrod {

namespace clinical {
struct PatientSummary;
}

class PatientSummaryView : public QWidget
{
    Q_OBJECT
public:
    // `text(key, english)` gives the view's texts in the active language.
    using TextFn = std::function<QString(const QString& key, const QString& english)>;
    PatientSummaryView(TextFn text, QWidget* parent = nullptr);
    ~PatientSummaryView() override;

    // Shows the patient (0: nobody) as the database holds it now.
    void showPatient(qint64 patient);
    qint64 patient() const { return m_patient; }
    // Writes the summary to a PDF file; false when it cannot be written.
    bool savePdf(const QString& fileName);

    QLabel* Status = nullptr;
    QTableWidget* Lines = nullptr;
    QTableWidget* Episodes = nullptr;
    QWidget* Charts = nullptr;
    QPushButton* BtnPdf = nullptr;

private:
    void rebuild(const clinical::PatientSummary* s);
    TextFn m_text;
    qint64 m_patient = 0;
    QWidget* m_content = nullptr;
};

} // namespace tenrod
