// Conversion of the clinical declarations into the schema components' items.
#include "clinical/clinicalschema.h"

#include "schema/rxdaodomains.h"
#include "schema/rxdaorelations.h"
#include "schema/rxdaotabledefs.h"

namespace tenrod::clinical {

namespace {

TAlignment toAlignment(Alignment a)
{
    switch (a) {
    case Alignment::Right:
        return taRightJustify;
    case Alignment::Center:
        return taCenter;
    case Alignment::Left:
        break;
    }
    return taLeftJustify;
}

TRxDomainDecl common(const DomainDecl& d, const DatasetResolver& dataset)
{
    TRxDomainDecl c;
    c.Name = d.name;
    c.Alignment = toAlignment(d.alignment);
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
    c.LookupDataset = d.lookupDataset.isEmpty() || !dataset ? nullptr : dataset(d.lookupDataset);
    c.LookupKeyFields = d.lookupKeyFields;
    c.LookupResultField = d.lookupResultField;
    c.LookupResultFields = d.lookupResultFields;
    c.LookupResultIndex = d.lookupResultIndex;
    c.Options = TRxDomainOptions::fromInt(d.options.toInt());
    c.Origin = d.origin;
    c.ReadOnly = d.readOnly;
    c.Required = d.required;
    c.ValidationRule = d.validationRule;
    c.ValidationText = d.validationText;
    c.Visible = d.visible;
    return c;
}

TRxDefaultValueBoolean toDefault(DefaultBoolean v)
{
    switch (v) {
    case DefaultBoolean::dvTrue:
        return dvTrue;
    case DefaultBoolean::dvFalse:
        return dvFalse;
    case DefaultBoolean::dvNull:
        break;
    }
    return dvNull;
}

} // namespace

void fillDomains(TRxDAODomains& domains, const ClinicalDeclarations& decl,
                 const DatasetResolver& dataset)
{
    const bool wasLoading = domains.Loading();
    domains.BeginLoading();
    for (const BooleanDomainDecl& d : decl.booleans)
        domains.DomainBooleans().Add(common(d, dataset), {.DefaultValue = toDefault(d.defaultValue),
                                                          .DisplayValues = d.displayValues});
    for (const DateTimeDomainDecl& d : decl.dateTimes)
        domains.DomainDateTimes().Add(common(d, dataset), {.DefaultValue = d.defaultValue,
                                                           .DisplayFormat = d.displayFormat,
                                                           .SaveTime = d.saveTime});
    for (const NumericDomainDecl& d : decl.numerics) {
        TRxDomainNumericDecl own;
        own.FieldType = d.fieldType;
        own.ColumnCalc = d.columnCalc;
        own.ColumnWidthPopup = d.columnWidthPopup;
        own.DefaultValue = d.defaultValue;
        own.DisplayFormat = d.displayFormat;
        own.EditFormat = d.editFormat;
        own.MaxValue = d.maxValue;
        own.MinValue = d.minValue;
        if (d.editable)
            own.OptionNumerics |= doEditable;
        if (d.lookupShort)
            own.OptionNumerics |= doLookupShort;
        if (d.autoInc)
            own.OptionNumerics |= doAutoInc;
        own.Precision = d.precision;
        for (const CodeDecl& c : d.values) {
            TRxValueOptions options;
            if (c.editable)
                options |= coEditable;
            if (c.deletable)
                options |= coDeletable;
            if (c.isDefault)
                options |= coDefault;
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

void fillTableDefs(TRxDAOTableDefs& defs, const ClinicalDeclarations& decl)
{
    const bool wasLoading = defs.Loading();
    defs.BeginLoading();
    for (const TableDecl& t : decl.tables) {
        TRxTableDefDecl table{.Alias = t.alias, .AliasDBase = t.aliasDBase, .Name = t.name};
        for (const FieldDecl& f : t.fields)
            table.Fields.append({.DefaultValue = f.defaultValue,
                                 .Description = f.description,
                                 .DisplayLabel = f.displayLabel,
                                 .FieldName = f.fieldName,
                                 .FieldNameDBase = f.fieldNameDBase,
                                 .FieldType = f.fieldType,
                                 .NameDomain = f.nameDomain,
                                 .Precision = f.precision,
                                 .Reference = f.reference,
                                 .ReferenceType = f.referenceType,
                                 .Required = f.required,
                                 .Size = f.size,
                                 .ValidationRule = f.validationRule,
                                 .ValidationText = f.validationText});
        for (const IndexDecl& i : t.indexes) {
            TRxIndexOptions options;
            if (i.primary)
                options |= ixPrimary;
            if (i.unique)
                options |= ixUnique;
            table.Indexes.append({.Fields = i.fieldList(), .Name = i.name, .Options = options});
        }
        defs.TableDefs().Add(table);
    }
    if (!wasLoading)
        defs.Loaded();
}

void fillRelations(TRxDAORelations& relations, const ClinicalDeclarations& decl)
{
    for (const RelationDecl& r : decl.relations) {
        TRxDefRelationAttributes attributes;
        if (r.autoDelete)
            attributes |= raAutoDelete;
        if (r.autoUpdate)
            attributes |= raAutoUpdate;
        if (r.leftJoin)
            attributes |= raLeftJoin;
        if (r.rightJoin)
            attributes |= raRightJoin;
        relations.Relations().Add({.Attributes = attributes,
                                   .FieldFrom = r.fieldFrom,
                                   .FieldTo = r.fieldTo,
                                   .Name = r.name,
                                   .TableFrom = r.tableFrom,
                                   .TableTo = r.tableTo});
    }
}

} // namespace tenrod::clinical
