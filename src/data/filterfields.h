// The fields a filter box offers: one per visible field of the page dataset, with the
// category that selects its condition templates, the editor its values are typed in,
// the pick list of a coded field and the list a lookup field chooses from.
//
//     for (const TRxFltField& f : tenrod::filter::buildFilterFields(&qrFollowUp))
//         qDebug() << f.DisplayLabel << tenrod::filter::categoryName(f.Category);
#pragma once

#include "data/filtertemplates.h"

#include <QList>
#include <QPointer>
#include <QString>

class TField;
class TRxCustomQuery;

enum TRxFltDataType
{
    fdtNone,
    fdtString,
    fdtSmallint,
    fdtInteger,
    fdtBoolean,
    fdtDate,
    fdtDateTime
};

enum TRxFltEditor
{
    feNone,
    feText,
    fePickList,
    feCalculator,
    feBoolean,
    feDate,
    feDateTime,
    feLookup
};

// One code of a coded field: shown "Female=0" in the pick list.
struct TRxFltPickItem
{
    QString Label;
    int Value = 0;

    QString Text() const { return Label + u'=' + QString::number(Value); }
};

struct TRxFltField
{
    QString DataField;    // the dataset field's name
    QString DisplayLabel; // its display name
    // The column conditions test (a lookup's key field) and the table it is read from;
    // the table is empty when the dataset's SQL does not name it.
    QString SqlFieldName;
    QString SqlTable;
    TRxFltDataType DataType = fdtNone;
    TRxFltEditor Editor = feNone;
    TRxFltCategory Category = fcNone; // fcNone: no condition can be set on it
    QList<TRxFltPickItem> PickList;   // Code
    // Lookup: the dataset the values are chosen from, its key and its shown field.
    QPointer<TRxCustomQuery> LookupDataset;
    QString LookupKeyField;
    QString LookupDisplayField;
    bool KeyIsText = false; // a lookup keyed on a text column
    QString BooleanTexts;   // "Yes;No": how a Boolean value is shown
    QString DateDisplay;    // Qt format of dates in condition lines

    // "[TbPatient].[FdnGender]", or "[FdnGender]" without a table.
    QString SqlName() const;
};

namespace tenrod::filter {

// The filter fields of a dataset, in field order, for its visible fields.
QList<TRxFltField> buildFilterFields(const TRxCustomQuery* dataset);

// The codes of a coded integer field in list order with the labels its grid column
// shows (short ones when the domain says so); empty for other fields.
QList<TRxFltPickItem> codeListOf(const TField* field);

} // namespace tenrod::filter
