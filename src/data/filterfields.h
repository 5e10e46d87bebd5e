// The fields a filter box offers: one per visible field of the page dataset, with the
// category that selects its condition templates, the editor its values are typed in,
// the pick list of a coded field and the list a lookup field chooses from.
//
//     for (const FilterField& f : tenrod::filter::buildFilterFields(&qrFollowUp))
//         qDebug() << f.DisplayLabel << tenrod::filter::categoryName(f.Category);
#pragma once

#include "data/filtertemplates.h"

#include <QList>
#include <QPointer>
#include <QString>

namespace tenrod {

class Field;
class QueryDataset;

enum class FilterDataType
{
    None,
    String,
    Smallint,
    Integer,
    Boolean,
    Date,
    DateTime
};

enum class FilterEditorKind
{
    None,
    Text,
    PickList,
    Calculator,
    Boolean,
    Date,
    DateTime,
    Lookup
};

// One code of a coded field: shown "Female=0" in the pick list.
struct FilterPickItem
{
    QString Label;
    int Value = 0;

    QString Text() const { return Label + u'=' + QString::number(Value); }
};

struct FilterField
{
    QString DataField;    // the dataset field's name
    QString DisplayLabel; // its display name
    // The column conditions test (a lookup's key field) and the table it is read from;
    // the table is empty when the dataset's SQL does not name it.
    QString SqlFieldName;
    QString SqlTable;
    FilterDataType DataType = FilterDataType::None;
    FilterEditorKind Editor = FilterEditorKind::None;
    FilterCategory Category =
        FilterCategory::None;       // FilterCategory::None: no condition can be set on it
    QList<FilterPickItem> PickList; // Code
    // Lookup: the dataset the values are chosen from, its key and its shown field.
    QPointer<QueryDataset> LookupDataset;
    QString LookupKeyField;
    QString LookupDisplayField;
    bool KeyIsText = false; // a lookup keyed on a text column
    QString BooleanTexts;   // "Yes;No": how a Boolean value is shown
    QString DateDisplay;    // Qt format of dates in condition lines

    // "[TbPatient].[FdnGender]", or "[FdnGender]" without a table.
    QString SqlName() const;
};

namespace filter {

// The filter fields of a dataset, in field order, for its visible fields.
QList<FilterField> buildFilterFields(const QueryDataset* dataset);

// The codes of a coded integer field in list order with the labels its grid column
// shows (short ones when the domain says so); empty for other fields.
QList<FilterPickItem> codeListOf(const Field* field);

} // namespace filter

} // namespace tenrod
