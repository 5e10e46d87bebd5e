// DatasetAction: enabling predicates by tag and the dataset operations.
#include "ui/datasetaction.h"

#include "data/datasource.h"
#include "data/sqldataset.h"

namespace tenrod {

// Links an action to a dataset through its datasource. Target resolves the dataset. TagEnabled
// picks an enabling predicate from the action's numeric tag, and RefreshEnabled guards refresh.
// RunDataSetOperation sends ActionKind to the matching dataset call. Tag and kind are set
// separately, so the caller has to pair them.
DatasetAction::DatasetAction(QObject* parent) : Action(parent) {}

QueryDataset* DatasetAction::Target() const
{
    // Null when no datasource is set or the datasource the QPointer tracked has been destroyed;
    // RunDataSetOperation then does nothing.
    return DataSource ? DataSource->DataSet() : nullptr;
}

bool DatasetAction::TagEnabled(QueryDataset* dataset, int tag)
{
    // The Can* predicates come only from SqlDataset, so any other dataset type, or a null one,
    // disables every tag.
    auto* q = qobject_cast<SqlDataset*>(dataset);
    if (!q)
        return false;
    switch (tag) {
    case 0:
    case 1:
        return q->CanEdit();
    case 2:
    case 3:
        return q->CanPost();
    case 4:
    case 5:
        return q->CanCancel();
    case 6:
        return q->CanFirst();
    case 7:
        return q->CanPrior();
    case 8:
        return q->CanNext();
    case 9:
        return q->CanLast();
    case 10:
        return q->CanDelete();
    case 12:
    case 13:
    case 14: // the detail frame's append
        return q->CanInsert();
    default:
        // Tag 11 and any unlisted tag land here: enabled whenever the dataset is open.
        return q->Active();
    }
}

bool DatasetAction::RefreshEnabled(QueryDataset* dataset)
{
    return dataset && dataset->Active() && !dataset->IsEditing();
}

void DatasetAction::RunDataSetOperation() const
{
    QueryDataset* ds = Target();
    if (!ds)
        return;
    switch (ActionKind) {
    case Kind::Edit:
        ds->Edit();
        break;
    case Kind::Post:
        ds->Post();
        break;
    case Kind::Cancel:
        ds->Cancel();
        break;
    case Kind::First:
        ds->First();
        break;
    case Kind::Prior:
        ds->Prior();
        break;
    case Kind::Next:
        ds->Next();
        break;
    case Kind::Last:
        ds->Last();
        break;
    case Kind::Delete:
        ds->Delete();
        break;
    case Kind::Insert:
        ds->Insert();
        break;
    case Kind::Append:
        ds->Append();
        break;
    case Kind::Refresh:
        ds->Refresh();
        break;
    }
}

} // namespace tenrod
