// DuplicatesPage: the possible duplicate patients, each pair with its visit counts, and
// the merge of a pair after a confirmation that shows both records side by side.
#pragma once

#include "ui/page.h"

#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

namespace tenrod {

namespace clinical {
struct DuplicatePair;
}

class DuplicatesPage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDuplicates")
public:
    explicit DuplicatesPage(QWidget* parent = nullptr);
    ~DuplicatesPage() override;

    void Refresh();
    // Merges the pair at `row`: the patient with fewer visits goes into the other one,
    // after the confirmation and a safety copy of the file. True when merged.
    bool MergePair(int row);

    QLabel* Note = nullptr;
    QTableWidget* Pairs = nullptr;
    QPushButton* BtnMerge = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QList<clinical::DuplicatePair> m_pairs;
    QStringList m_texts;
};

} // namespace tenrod
