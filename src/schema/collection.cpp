// Change reporting of the declaration collections.
#include "schema/collection.h"

int TRxCollectionItem::Index() const
{
    return m_collection ? m_collection->IndexOf(this) : -1;
}

void TRxCollectionItem::Changed()
{
    if (m_collection)
        m_collection->itemChanged(this);
}

int TRxCollectionBase::IndexOf(const TRxCollectionItem* item) const
{
    for (int i = 0; i < Count(); ++i)
        if (Item(i) == item)
            return i;
    return -1;
}

void TRxCollectionBase::EndUpdate()
{
    if (m_updateCount > 0)
        --m_updateCount;
    Changed();
}

void TRxCollectionBase::Changed()
{
    if (m_updateCount == 0)
        Update(nullptr);
}

void TRxCollectionBase::itemChanged(TRxCollectionItem* item)
{
    if (m_updateCount == 0)
        Update(item);
}
