// Datasource connects one dataset to the controls that show it (grids, editors,
// detail datasets): it turns the dataset's notifications into Qt signals.
//
//     Datasource ds;
//     ds.setDataSet(&query);
//     connect(&ds, &Datasource::dataChanged, editor, [](Field* f) { ... });
//     detail.setDataSource(&ds);      // the detail follows query's current record
#pragma once

#include "data/querydataset.h"

#include <QObject>
#include <QPointer>

namespace tenrod {

class Datasource : public QObject
{
    Q_OBJECT
public:
    explicit Datasource(QObject* owner = nullptr);
    ~Datasource() override;

    QueryDataset* DataSet() const { return m_dataSet.data(); }
    void setDataSet(QueryDataset* dataSet);
    // A disabled datasource passes nothing on and reports the state inactive.
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool value);
    // Whether Edit() may put the dataset in edit mode (editors call it before they
    // change a field).
    bool AutoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool value) { m_autoEdit = value; }

    DatasetState State() const;
    // Puts a browsing dataset in edit mode when AutoEdit allows; true when the dataset
    // is then editing.
    bool Edit();

signals:
    // The dataset's state changed.
    void stateChanged();
    // A field of the current record changed, or (field null) the current record, the
    // position or the whole dataset did.
    void dataChanged(Field* field);
    // The dataset was opened, closed, refreshed or read again (followed by
    // dataChanged(nullptr)).
    void dataSetReset();
    // Editors should write their pending text into their fields now.
    void updateData();
    // The datasource now shows another dataset (or none).
    void dataSetChanged();

private:
    void onDataEvent(DataEvent event, Field* field);

    QPointer<QueryDataset> m_dataSet;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_destroyed;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

} // namespace tenrod
