// TRxDatasource connects one dataset to the controls that show it (grids, editors,
// detail datasets): it turns the dataset's notifications into Qt signals.
//
//     TRxDatasource ds;
//     ds.setDataSet(&query);
//     connect(&ds, &TRxDatasource::dataChanged, editor, [](TField* f) { ... });
//     detail.setDataSource(&ds);      // the detail follows query's current record
#pragma once

#include "data/rxcustomquery.h"

#include <QObject>
#include <QPointer>

class TRxDatasource : public QObject
{
    Q_OBJECT
public:
    explicit TRxDatasource(QObject* owner = nullptr);
    ~TRxDatasource() override;

    TRxCustomQuery* DataSet() const { return m_dataSet.data(); }
    void setDataSet(TRxCustomQuery* dataSet);
    // A disabled datasource passes nothing on and reports the state inactive.
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool value);
    // Whether Edit() may put the dataset in edit mode (editors call it before they
    // change a field).
    bool AutoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool value) { m_autoEdit = value; }

    TDataSetState State() const;
    // Puts a browsing dataset in edit mode when AutoEdit allows; true when the dataset
    // is then editing.
    bool Edit();

signals:
    // The dataset's state changed.
    void stateChanged();
    // A field of the current record changed, or (field null) the current record, the
    // position or the whole dataset did.
    void dataChanged(TField* field);
    // The dataset was opened, closed, refreshed or read again (followed by
    // dataChanged(nullptr)).
    void dataSetReset();
    // Editors should write their pending text into their fields now.
    void updateData();
    // The datasource now shows another dataset (or none).
    void dataSetChanged();

private:
    void onDataEvent(int event, TField* field);

    QPointer<TRxCustomQuery> m_dataSet;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_destroyed;
    bool m_enabled = true;
    bool m_autoEdit = true;
};
