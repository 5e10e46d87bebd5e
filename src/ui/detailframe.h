// DetailFrame: the detail list embedded in a database page's form (a visit's
// drugs, a patient's pregnancies). It shows the detail dataset in a grid edited in
// place, offers the detail record actions, and replaces the grid by the notice
// "Save the master record before adding details" while the master record cannot take
// details (it is new and unsaved, or there is none). Clicking the notice saves the
// master record.
//
//   ┌ PanFrame (borders left, right, bottom; all four around the notice) ┐
//   │ DbTree  ─or─  LblWarning                                          │
//   └────────────────────────────────────────────────────────────────────┘
#pragma once

#include "data/datasource.h"
#include "data/sqldataset.h"
#include "ui/datagrid.h"
#include "ui/datasetaction.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;

namespace tenrod {

class Translator;

class DetailFrame : public QWidget
{
    Q_OBJECT
public:
    explicit DetailFrame(QWidget* parent = nullptr);
    ~DetailFrame() override;

    QueryDataset* Dataset() const { return m_dataset; }
    // Binds the frame: opens the dataset when its database is connected, moves it to
    // its first record and lays the grid out. The same dataset again changes nothing.
    void setDataset(QueryDataset* dataset);
    // The dataset whose database page "Detail..." opens.
    QPointer<SqlDataset> DatasetQuery;

    // The update rule of the five dataset actions and the post-master action.
    void ActDataSetLinkUpdate(Action* action);
    // Saves the master record (the notice's click).
    void ActDataSetPostMasterExecute();
    // Shows the database page of DatasetQuery.
    void ActDataSetGoExecute();
    // Runs every action's update rule (also at idle time while the frame shows).
    void ActionsUpdate();

    // Sides of PanFrame drawn with a border.
    Qt::Edges BorderSides() const;
    bool NoticeShown() const;

    QFrame* PanFrame = nullptr;
    QLabel* LblWarning = nullptr;
    DataGrid* DbTree = nullptr;
    Datasource* DataSource = nullptr;
    QList<Action*> ActionList;

    DatasetAction* ActDataSetEdit = nullptr;
    DatasetAction* ActDataSetPost = nullptr;
    DatasetAction* ActDataSetCancel = nullptr;
    DatasetAction* ActDataSetDelete = nullptr;
    DatasetAction* ActDataSetAppend = nullptr;
    Action* ActDataSetPostMaster = nullptr;
    Action* ActDataSetGo = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DatasetAction* datasetAction(const char* name, const QString& caption, DatasetAction::Kind kind,
                                 int tag);
    void translate(const QString& key, const QString& design,
                   std::function<void(const QString&)> setter);
    void setNotice(bool shown);

    QPointer<QueryDataset> m_dataset;
    std::unique_ptr<Translator> m_language;
    QTimer m_idle;
    QMetaObject::Connection m_masterConnection;
};

} // namespace tenrod
