// Change reporting of the declaration collections.
#include "schema/collection.h"

namespace tenrod {

int CollectionItem::Index() const
{
    return m_collection ? m_collection->IndexOf(this) : -1;
}

void CollectionItem::Changed()
{
    if (m_collection)
        m_collection->itemChanged(this);
}

int CollectionBase::IndexOf(const CollectionItem* item) const
{
    // Linear scan through Item(i), so each call costs up to Count() steps; it compares pointers,
    // so only that very object matches.
    for (int i = 0; i < Count(); ++i)
        if (Item(i) == item)
            return i;
    return -1;
}

void CollectionBase::EndUpdate()
{
    // The guard keeps an extra EndUpdate from going negative; after two BeginUpdate calls the
    // first EndUpdate reports nothing and the second reports the whole collection.
    if (m_updateCount > 0)
        --m_updateCount;
    Changed();
}

void CollectionBase::Changed()
{
    if (m_updateCount == 0)
        Update(nullptr);
}

void CollectionBase::itemChanged(CollectionItem* item)
{
    if (m_updateCount == 0)
        Update(item);
}

} // namespace tenrod
