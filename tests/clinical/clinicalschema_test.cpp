// Filling the schema components from the clinical declarations: every item arrives in
// order, and completing the columns from the domains gives back the declared values.
#include "clinical/clinicalschema.h"

#include "language/languagemodule.h"
#include "schema/schemadomains.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"

#include <gtest/gtest.h>

using namespace tenrod;

using namespace tenrod::clinical;

namespace {

// Converts to std::string so names can be streamed into gtest failure messages.
std::string s(const QString& text)
{
    return text.toStdString();
}

// The three schema components and the dataset stub are children of owner, so they are deleted with
// it. language is declared first, so it is built before the fills that take its words.
struct Module
{
    LanguageModule language; // loads the catalogue: Boolean defaults are its words
    QObject owner;
    SchemaDomains* domains = new SchemaDomains(&owner);
    SchemaTables* defs = new SchemaTables(&owner);
    SchemaRelations* relations = new SchemaRelations(&owner);
    // Named "QrDrug" so the resolver lambda, which searches owner's children by name, finds it for
    // the "Drug" domain.
    QObject* qrDrug = new QObject(&owner);

    Module()
    {
        qrDrug->setObjectName("QrDrug");
        // The table definitions get the domains before they are filled; the columns are completed
        // from those domains when the load ends.
        defs->setDAODomains(domains);
        fillDomains(*domains, clinicalDeclarations(),
                    [this](const QString& name) { return owner.findChild<QObject*>(name); });
        fillTableDefs(*defs, clinicalDeclarations());
        fillRelations(*relations, clinicalDeclarations());
    }
};

} // namespace

// Counts are checked for each domain kind. Each numeric domain is then compared with its
// declaration, including its position, which must equal its index, and every value with its
// Default and Editable flags. The 69 domains hold 368 values in all.
TEST(ClinicalSchema, DomainsArriveInOrderWithTheirCodes)
{
    Module m;
    const ClinicalDeclarations& decl = clinicalDeclarations();
    EXPECT_FALSE(m.domains->Loading());
    EXPECT_EQ(m.domains->DomainBooleans().Count(), 4);
    EXPECT_EQ(m.domains->DomainDateTimes().Count(), 6);
    ASSERT_EQ(m.domains->DomainNumerics().Count(), 69);
    EXPECT_EQ(m.domains->DomainStrings().Count(), 34);

    int codes = 0;
    for (int i = 0; i < 69; ++i) {
        const NumericDomain& n = m.domains->DomainNumerics()[i];
        const NumericDomainDecl& d = decl.numerics[i];
        EXPECT_EQ(n.Name(), d.name);
        EXPECT_EQ(n.Position(), i);
        EXPECT_EQ(n.DomainName(), d.domainName);
        EXPECT_EQ(n.ValidationRule(), d.validationRule) << s(d.name);
        EXPECT_EQ(n.Hint(), d.hint) << s(d.name);
        ASSERT_EQ(n.Values().size(), d.values.size()) << s(d.name);
        for (int k = 0; k < d.values.size(); ++k) {
            EXPECT_EQ(n.Values()[k].Value, d.values[k].value);
            EXPECT_EQ(n.Values()[k].LookupShort, d.values[k].lookupShort);
            EXPECT_EQ(n.Values()[k].Lookup, d.values[k].lookup);
            EXPECT_EQ(n.Values()[k].Options.testFlag(DomainValueOption::Default),
                      d.values[k].isDefault);
            EXPECT_EQ(n.Values()[k].Options.testFlag(DomainValueOption::Editable),
                      d.values[k].editable);
        }
        codes += int(n.Values().size());
    }
    EXPECT_EQ(codes, 368);

    // Lookup by name finds "Reference Drug" at position 3, carrying its own Editable numeric
    // option.
    const auto* drugs = m.domains->DomainNumerics().Find("Reference Drug");
    ASSERT_NE(drugs, nullptr);
    EXPECT_EQ(drugs->Position(), 3);
    EXPECT_TRUE(drugs->OptionNumerics().testFlag(NumericDomainOption::Editable));
    EXPECT_EQ(m.domains->FindDomain("Record Key Primary")->ReadOnly(), true);
    // "Interval CD4" has no domain options, while "Ex Weight" has every option except AutoMin and
    // AutoMax.
    EXPECT_EQ(m.domains->FindDomain("Interval CD4")->Options(), tenrod::DomainOptions());
    EXPECT_EQ(m.domains->FindDomain("Ex Weight")->Options(),
              AllDomainOptions & ~tenrod::DomainOptions(tenrod::DomainOption::AutoMin |
                                                        tenrod::DomainOption::AutoMax));
    EXPECT_EQ(m.domains->FindDomain("Identification")->alignment(), tenrod::Alignment::Center);
    // Lookup datasets are resolved by name; an unknown one stays unset.
    EXPECT_EQ(m.domains->FindDomain("Drug")->LookupDataset(), m.qrDrug);
    // The unresolved dataset stays unset, but the declared result fields are still kept.
    EXPECT_EQ(m.domains->FindDomain("Patient")->LookupDataset(), nullptr);
    EXPECT_EQ(m.domains->FindDomain("Patient")->LookupResultFields(), "FdsId;FdsIdOther");
}

// Completing the columns from their domains (which ending the load does) gives back
// the declared values; dBase names agree on the seven characters that are kept.
TEST(ClinicalSchema, CompletedColumnsEqualTheDeclaredOnes)
{
    // Tables, their columns and their indexes are compared with the declarations in order, after
    // completion from the domains.
    Module m;
    const ClinicalDeclarations& decl = clinicalDeclarations();
    EXPECT_FALSE(m.defs->Loading());
    ASSERT_EQ(m.defs->tableDefs().Count(), decl.tables.size());
    for (int t = 0; t < decl.tables.size(); ++t) {
        const TableDecl& td = decl.tables[t];
        const TableDef& table = m.defs->tableDefs()[t];
        EXPECT_EQ(table.Name(), td.name);
        EXPECT_EQ(table.Alias(), td.alias);
        EXPECT_EQ(table.AliasDBase(), td.aliasDBase);
        ASSERT_EQ(table.Fields().Count(), td.fields.size()) << s(td.name);
        for (int i = 0; i < td.fields.size(); ++i) {
            const FieldDecl& f = td.fields[i];
            const FieldDef& c = table.Fields()[i];
            const std::string where = s(td.name + "." + f.fieldName);
            EXPECT_EQ(c.FieldName(), f.fieldName) << where;
            // Only the first seven characters of the built dBase name are compared with the
            // declared one.
            EXPECT_EQ(c.FieldNameDBase().left(7), f.fieldNameDBase) << where;
            EXPECT_EQ(int(c.fieldType()), int(f.fieldType)) << where;
            EXPECT_EQ(c.Size(), f.size) << where;
            EXPECT_EQ(c.Precision(), f.precision) << where;
            EXPECT_EQ(c.Required(), f.required) << where;
            EXPECT_EQ(c.DefaultValue(), f.defaultValue) << where;
            EXPECT_EQ(c.ValidationRule(), f.validationRule) << where;
            EXPECT_EQ(c.ValidationText(), f.validationText) << where;
            EXPECT_EQ(c.Description(), f.description) << where;
            EXPECT_EQ(c.DisplayLabel(), f.displayLabel) << where;
            EXPECT_EQ(c.NameDomain(), f.nameDomain) << where;
            EXPECT_EQ(c.Reference(), f.reference) << where;
            // Reference types are compared only as Lookup or not Lookup.
            EXPECT_EQ(c.referenceType() == ReferenceType::Lookup,
                      f.referenceType == ReferenceType::Lookup)
                << where;
        }
        ASSERT_EQ(table.Indexes().Count(), td.indexes.size()) << s(td.name);
        for (int i = 0; i < td.indexes.size(); ++i) {
            const IndexDef& index = table.Indexes()[i];
            EXPECT_EQ(index.Name(), td.indexes[i].name);
            EXPECT_EQ(index.FieldNames(), td.indexes[i].fields);
            EXPECT_EQ(index.Options().testFlag(IndexOption::Primary), td.indexes[i].primary);
            EXPECT_EQ(index.Options().testFlag(IndexOption::Unique), td.indexes[i].unique);
        }
    }
    // Here one full dBase name is checked, for the first column of "tbfollowuptb".
    EXPECT_EQ(m.defs->tableDefs().FindTableDef("tbfollowuptb")->Fields()[0].FieldNameDBase(),
              "KPFUTB");
}

// All 23 relations must arrive in declaration order with the same tables and fields at each end.
TEST(ClinicalSchema, RelationsArriveInOrder)
{
    Module m;
    const ClinicalDeclarations& decl = clinicalDeclarations();
    ASSERT_EQ(m.relations->Relations().Count(), 23);
    for (int i = 0; i < 23; ++i) {
        const RelationDef& r = m.relations->Relations()[i];
        const RelationDecl& d = decl.relations[i];
        EXPECT_EQ(r.Name(), d.name);
        EXPECT_EQ(r.TableFrom(), d.tableFrom);
        EXPECT_EQ(r.FieldFrom(), d.fieldFrom);
        EXPECT_EQ(r.TableTo(), d.tableTo);
        EXPECT_EQ(r.FieldTo(), d.fieldTo);
    }
    // Engine values: 256 cascade update, 4096 cascade delete, 16777216 left join.
    EXPECT_EQ(m.relations->Relations()[0].EngineAttributes(), 256 + 4096 + 16777216);
    // These sums are 16781568 for relation 0 and 16781312 for relation 1. Relation 5 has none of
    // these flags.
    EXPECT_EQ(m.relations->Relations()[1].EngineAttributes(), 4096 + 16777216);
    EXPECT_EQ(m.relations->Relations()[5].EngineAttributes(), 0);
}
