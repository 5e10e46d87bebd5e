// Datasource: the dataset's notifications as Qt signals.
#include "data/datasource.h"

namespace tenrod {

Datasource::Datasource(QObject* owner) : QObject(owner) {}

Datasource::~Datasource() = default;

void Datasource::setDataSet(QueryDataset* dataSet)
{
    // Setting the same dataset again does nothing and emits no signal.
    if (m_dataSet == dataSet)
        return;
    // Both connections to the old dataset are dropped before the new dataset is stored.
    disconnect(m_connection);
    disconnect(m_destroyed);
    m_dataSet = dataSet;
    if (dataSet) {
        m_connection = connect(dataSet, &QueryDataset::dataEvent, this, &Datasource::onDataEvent);
        // When the dataset is destroyed the QPointer becomes null, so listeners learn of the
        // change and State then reports Inactive.
        m_destroyed = connect(dataSet, &QObject::destroyed, this, [this] {
            emit dataSetChanged();
            emit stateChanged();
        });
    }
    // These signals are emitted even when the new dataset is null.
    emit dataSetChanged();
    emit stateChanged();
    emit dataChanged(nullptr);
}

void Datasource::setEnabled(bool value)
{
    if (m_enabled == value)
        return;
    m_enabled = value;
    emit stateChanged();
    emit dataSetReset();
    emit dataChanged(nullptr);
}

DatasetState Datasource::State() const
{
    // Inactive when the datasource is disabled or has no dataset.
    return m_enabled && m_dataSet ? m_dataSet->State() : DatasetState::Inactive;
}

bool Datasource::Edit()
{
    if (!m_dataSet || !m_enabled)
        return false;
    // Only a browsing dataset is put in edit mode; a dataset in any other state keeps it. The
    // result tells whether the dataset is now editing.
    if (m_autoEdit && m_dataSet->State() == DatasetState::Browse)
        m_dataSet->Edit();
    return m_dataSet->IsEditing();
}

void Datasource::onDataEvent(DataEvent event, Field* field)
{
    // A disabled datasource drops every event.
    if (!m_enabled)
        return;
    switch (event) {
    case DataEvent::FieldChange:
        emit dataChanged(field);
        break;
    case DataEvent::RecordChange:
    case DataEvent::DataSetScroll:
        emit dataChanged(nullptr);
        break;
    case DataEvent::DataSetChange:
        // The reset comes before dataChanged(nullptr), in the order the header promises.
        emit dataSetReset();
        emit dataChanged(nullptr);
        break;
    case DataEvent::UpdateRecord:
        emit updateData();
        break;
    case DataEvent::UpdateState:
        emit stateChanged();
        break;
    default:
        break;
    }
}

} // namespace tenrod
