// Conversion of the clinical declarations into the schema components' items.
#include "clinical/clinicalschema.h"

#include "schema/schemadomains.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"

namespace tenrod {

namespace clinical {

namespace {

::tenrod::Alignment toAlignment(clinical::Alignment a)
{
    // Same mapping as the dataset builder: Right and Center map directly, and Left or any unlisted
    // value gives LeftJustify.
    switch (a) {
    case clinical::Alignment::Right:
        return ::tenrod::Alignment::RightJustify;
    case clinical::Alignment::Center:
        return ::tenrod::Alignment::Center;
    case clinical::Alignment::Left:
        break;
    }
    return ::tenrod::Alignment::LeftJustify;
}

// Copies the properties shared by every domain kind into one spec. The kind-specific part is
// passed to Add separately.
DomainSpec common(const DomainDecl& d, const DatasetResolver& dataset)
{
    DomainSpec c;
    c.Name = d.name;
    c.alignment = toAlignment(d.alignment);
    c.ColumnVisible = d.columnVisible;
    c.ColumnWidth = d.columnWidth;
    c.Description = d.description;
    c.DescriptionShort = d.descriptionShort;
    c.DisplayLabel = d.displayLabel;
    c.DisplayLabelDBase = d.displayLabelDBase;
    c.EditMask = d.editMask;
    c.FieldName = d.fieldName;
    c.FieldNameDBase = d.fieldNameDBase;
    c.Hint = d.hint;
    c.KeyFields = d.keyFields;
    c.LookupCache = d.lookupCache;
    // The lookup dataset stays null when none is named or no resolver is given. Otherwise the
    // resolver's result is used as it is, including null.
    c.LookupDataset = d.lookupDataset.isEmpty() || !dataset ? nullptr : dataset(d.lookupDataset);
    c.LookupKeyFields = d.lookupKeyFields;
    c.LookupResultField = d.lookupResultField;
    c.LookupResultFields = d.lookupResultFields;
    c.LookupResultIndex = d.lookupResultIndex;
    // The declared options pass through int into the platform option set.
    c.Options = ::tenrod::DomainOptions::fromInt(d.options.toInt());
    c.Origin = d.origin;
    c.ReadOnly = d.readOnly;
    c.Required = d.required;
    c.ValidationRule = d.validationRule;
    c.ValidationText = d.validationText;
    c.Visible = d.visible;
    return c;
}

// dvTrue and dvFalse map directly. dvNull, and any unlisted value, gives Null.
BooleanDefault toDefault(DefaultBoolean v)
{
    switch (v) {
    case DefaultBoolean::dvTrue:
        return BooleanDefault::True;
    case DefaultBoolean::dvFalse:
        return BooleanDefault::False;
    case DefaultBoolean::dvNull:
        break;
    }
    return BooleanDefault::Null;
}

} // namespace

// Loading is begun here in every case. Loaded is called only when loading was not already under
// way before the call. A caller that began loading itself therefore stays responsible for
// finishing it after further fills.
void fillDomains(SchemaDomains& domains, const ClinicalDeclarations& decl,
                 const DatasetResolver& dataset)
{
    const bool wasLoading = domains.Loading();
    domains.BeginLoading();
    // Domains are added by kind in a fixed order: booleans, date-times, numerics, then strings.
    for (const BooleanDomainDecl& d : decl.booleans)
        domains.DomainBooleans().Add(common(d, dataset), {.DefaultValue = toDefault(d.defaultValue),
                                                          .DisplayValues = d.displayValues});
    for (const DateTimeDomainDecl& d : decl.dateTimes)
        domains.DomainDateTimes().Add(common(d, dataset), {.DefaultValue = d.defaultValue,
                                                           .DisplayFormat = d.displayFormat,
                                                           .SaveTime = d.saveTime});
    for (const NumericDomainDecl& d : decl.numerics) {
        NumericDomainSpec own;
        own.fieldType = d.fieldType;
        own.columnCalc = d.columnCalc;
        own.ColumnWidthPopup = d.columnWidthPopup;
        own.DefaultValue = d.defaultValue;
        own.DisplayFormat = d.displayFormat;
        own.EditFormat = d.editFormat;
        own.MaxValue = d.maxValue;
        own.MinValue = d.minValue;
        // Each true declaration flag adds its own bit. Example: editable and autoInc set give
        // Editable | AutoInc.
        if (d.editable)
            own.OptionNumerics |= NumericDomainOption::Editable;
        if (d.lookupShort)
            own.OptionNumerics |= NumericDomainOption::LookupShort;
        if (d.autoInc)
            own.OptionNumerics |= NumericDomainOption::AutoInc;
        own.Precision = d.precision;
        // Code values are appended in declaration order. Each value's editable, deletable and
        // default flags become one option set.
        for (const CodeDecl& c : d.values) {
            DomainValueOptions options;
            if (c.editable)
                options |= DomainValueOption::Editable;
            if (c.deletable)
                options |= DomainValueOption::Deletable;
            if (c.isDefault)
                options |= DomainValueOption::Default;
            own.Values.append({.Lookup = c.lookup,
                               .LookupImageIndex = c.lookupImageIndex,
                               .LookupShort = c.lookupShort,
                               .Options = options,
                               .Value = c.value});
        }
        own.DomainName = d.domainName;
        domains.DomainNumerics().Add(common(d, dataset), own);
    }
    for (const StringDomainDecl& d : decl.strings)
        domains.DomainStrings().Add(common(d, dataset), {.Size = d.size});
    if (!wasLoading)
        domains.Loaded();
}

// Uses the same loading bracket as fillDomains: Loaded is called only if defs was not already
// loading.
void fillTableDefs(SchemaTables& defs, const ClinicalDeclarations& decl)
{
    const bool wasLoading = defs.Loading();
    defs.BeginLoading();
    for (const TableDecl& t : decl.tables) {
        TableDefSpec table{.Alias = t.alias, .AliasDBase = t.aliasDBase, .Name = t.name};
        for (const FieldDecl& f : t.fields)
            table.Fields.append({.DefaultValue = f.defaultValue,
                                 .Description = f.description,
                                 .DisplayLabel = f.displayLabel,
                                 .FieldName = f.fieldName,
                                 .FieldNameDBase = f.fieldNameDBase,
                                 .fieldType = f.fieldType,
                                 .NameDomain = f.nameDomain,
                                 .Precision = f.precision,
                                 .Reference = f.reference,
                                 .referenceType = f.referenceType,
                                 .Required = f.required,
                                 .Size = f.size,
                                 .ValidationRule = f.validationRule,
                                 .ValidationText = f.validationText});
        // Index flags combine the same way. Example: a primary unique index gets Primary | Unique,
        // and a plain index gets no options.
        for (const IndexDecl& i : t.indexes) {
            IndexOptions options;
            if (i.primary)
                options |= IndexOption::Primary;
            if (i.unique)
                options |= IndexOption::Unique;
            // The index's fields come from fieldList() of its declaration.
            table.Indexes.append({.Fields = i.fieldList(), .Name = i.name, .Options = options});
        }
        defs.tableDefs().Add(table);
    }
    if (!wasLoading)
        defs.Loaded();
}

// Unlike the other two fills, relations are added without a loading bracket. Each is added as soon
// as its attributes are built.
void fillRelations(SchemaRelations& relations, const ClinicalDeclarations& decl)
{
    for (const RelationDecl& r : decl.relations) {
        RelationAttributes attributes;
        // Each true flag adds its attribute. Example: autoDelete and leftJoin set give AutoDelete
        // | LeftJoin.
        if (r.autoDelete)
            attributes |= RelationAttribute::AutoDelete;
        if (r.autoUpdate)
            attributes |= RelationAttribute::AutoUpdate;
        if (r.leftJoin)
            attributes |= RelationAttribute::LeftJoin;
        if (r.rightJoin)
            attributes |= RelationAttribute::RightJoin;
        relations.Relations().Add({.Attributes = attributes,
                                   .FieldFrom = r.fieldFrom,
                                   .FieldTo = r.fieldTo,
                                   .Name = r.name,
                                   .TableFrom = r.tableFrom,
                                   .TableTo = r.tableTo});
    }
}

} // namespace clinical

} // namespace tenrod
