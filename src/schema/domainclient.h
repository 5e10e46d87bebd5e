// The interface of components whose fields name domains (schema declarations,
// datasets), through which a changed or renamed domain reaches those fields.
#pragma once

#include <QString>

class TRxDAODomains;

// PropagateDomain visits every component implementing this interface that has the
// same owner (QObject parent) as the domain component.
class TRxDomainClient
{
public:
    virtual ~TRxDomainClient() = default;
    // Fields whose domain name equals oldName take newName when the two differ
    // (a rename); otherwise they are completed again from the domain.
    virtual void DomainChanged(TRxDAODomains& domains, const QString& oldName,
                               const QString& newName) = 0;
};
