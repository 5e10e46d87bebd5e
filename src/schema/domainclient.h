// The interface of components whose fields name domains (schema declarations,
// datasets), through which a changed or renamed domain reaches those fields.
#pragma once

#include <QString>

namespace tenrod {

class SchemaDomains;

// PropagateDomain visits every component implementing this interface that has the
// same owner (QObject parent) as the domain component.
class DomainClient
{
public:
    virtual ~DomainClient() = default;
    // Fields whose domain name equals oldName take newName when the two differ
    // (a rename); otherwise they are completed again from the domain.
    virtual void DomainChanged(SchemaDomains& domains, const QString& oldName,
                               const QString& newName) = 0;
};

} // namespace tenrod
