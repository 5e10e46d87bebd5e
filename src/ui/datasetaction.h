// Record actions on a datasource's dataset (edit, post, cancel, moves, delete,
// insert, append, refresh). The action's Tag chooses its enabling predicate, as the
// database page and the detail frame number their actions:
//
//   0, 1 CanEdit    2, 3 CanPost    4, 5 CanCancel   6 CanFirst   7 CanPrior
//   8 CanNext       9 CanLast       10 CanDelete     12, 13, 14 CanInsert
//
// Any other tag leaves the action enabled while the dataset is open.
#pragma once

#include "ui/action.h"

#include <QPointer>

namespace tenrod {

class Datasource;
class QueryDataset;

class DatasetAction : public Action
{
    Q_OBJECT
public:
    enum class Kind
    {
        Edit,
        Post,
        Cancel,
        First,
        Prior,
        Next,
        Last,
        Delete,
        Insert,
        Append,
        Refresh
    };

    explicit DatasetAction(QObject* parent = nullptr);

    Kind ActionKind = Kind::Edit;
    QPointer<Datasource> DataSource;
    // The dataset the action works on, null when none.
    QueryDataset* Target() const;
    // Runs the dataset operation of the kind.
    void RunDataSetOperation() const;

    // The enabling rule of a tag on a dataset (false without an open dataset).
    static bool TagEnabled(QueryDataset* dataset, int tag);
    // Refresh: the dataset is open and no record is being edited.
    static bool RefreshEnabled(QueryDataset* dataset);
};

} // namespace tenrod
