// Fills the data module's schema components (domains, table definitions, relations)
// from the clinical declarations read from the schema files.
//
//     fillDomains(DAODomains, decl, [&](const QString& name) { return findChild(name); });
//     fillTableDefs(DAOTableDefs, decl);   // after the domains: completes from them
//     fillRelations(DAORelations, decl);
//
// Each call adds the declared items in their order to an empty component, as loading
// does: no per-item reaction runs while they are added.
#pragma once

#include "clinical/declarations.h"

#include <QObject>

#include <functional>

namespace tenrod {

class SchemaDomains;
class SchemaRelations;
class SchemaTables;

namespace clinical {

// Resolves a lookup dataset name ("QrDrug") to the dataset; null leaves it unset.
using DatasetResolver = std::function<QObject*(const QString& name)>;

// Adds the yes/no, date, numeric (with their codes) and text domains.
void fillDomains(SchemaDomains& domains, const ClinicalDeclarations& decl,
                 const DatasetResolver& dataset = {});
// Adds the table definitions with their columns and indexes, then ends loading, which
// completes every column from its domain (the domains must be filled and linked).
void fillTableDefs(SchemaTables& defs, const ClinicalDeclarations& decl);
// Adds the relation definitions.
void fillRelations(SchemaRelations& relations, const ClinicalDeclarations& decl);

} // namespace clinical

} // namespace tenrod
