// Owned, ordered collections of declaration items with an update mode.
//
// An item reports a change of itself with Changed(); the collection then reacts to
// that one item (Update(item)), unless it is in update mode. Leaving update mode,
// and adding or removing items, reports a change of the whole collection
// (Update(nullptr)). Subclasses decide what each reaction does.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace tenrod {

class CollectionBase;

class CollectionItem
{
public:
    virtual ~CollectionItem() = default;
    CollectionItem() = default;
    CollectionItem(const CollectionItem&) = delete;
    CollectionItem& operator=(const CollectionItem&) = delete;

    CollectionBase* collection() const { return m_collection; }
    // Position in the collection, -1 when the item belongs to none.
    int Index() const;
    // The name shown for the item in lists.
    virtual QString DisplayName() const = 0;

protected:
    // Reports a change of this item to its collection.
    void Changed();

private:
    friend class CollectionBase;
    CollectionBase* m_collection = nullptr;
};

class CollectionBase
{
public:
    virtual ~CollectionBase() = default;
    CollectionBase() = default;
    CollectionBase(const CollectionBase&) = delete;
    CollectionBase& operator=(const CollectionBase&) = delete;

    void BeginUpdate() { ++m_updateCount; }
    // Leaving the outermost update reports a change of the whole collection.
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }
    // Reports a change of the whole collection (a no-op in update mode).
    void Changed();

    virtual int Count() const = 0;
    virtual CollectionItem* Item(int index) const = 0;
    int IndexOf(const CollectionItem* item) const;

protected:
    // The reaction to a change: of one item, or of all when item is null.
    virtual void Update(CollectionItem* item) { (void)item; }
    void attach(CollectionItem* item) { item->m_collection = this; }
    void detach(CollectionItem* item) { item->m_collection = nullptr; }

private:
    friend class CollectionItem;
    void itemChanged(CollectionItem* item);
    int m_updateCount = 0;
};

// Holds a collection in update mode for a scope, released also on failure.
class UpdateGuard
{
public:
    explicit UpdateGuard(CollectionBase& collection) : m_collection(collection)
    {
        m_collection.BeginUpdate();
    }
    ~UpdateGuard() { m_collection.EndUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    CollectionBase& m_collection;
};

template <typename T> class Collection : public CollectionBase
{
public:
    int Count() const override { return int(m_items.size()); }
    // The item at a position; null for a position out of range.
    T* Item(int index) const override
    {
        return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
    }
    T& operator[](int index) const { return *m_items.at(size_t(index)); }

    T& Add(std::unique_ptr<T> item)
    {
        T& ref = *item;
        attach(item.get());
        m_items.push_back(std::move(item));
        Changed();
        return ref;
    }
    void Delete(int index)
    {
        if (index < 0 || index >= Count())
            return;
        detach(m_items[size_t(index)].get());
        m_items.erase(m_items.begin() + index);
        Changed();
    }
    void Clear()
    {
        if (m_items.empty())
            return;
        for (auto& item : m_items)
            detach(item.get());
        m_items.clear();
        Changed();
    }

    // Iteration over the items by reference.
    class iterator
    {
    public:
        using It = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit iterator(It it) : m_it(it) {}
        T& operator*() const { return **m_it; }
        T* operator->() const { return m_it->get(); }
        iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator!=(const iterator& other) const { return m_it != other.m_it; }
        bool operator==(const iterator& other) const { return m_it == other.m_it; }

    private:
        It m_it;
    };
    iterator begin() const { return iterator(m_items.cbegin()); }
    iterator end() const { return iterator(m_items.cend()); }

    ~Collection() override
    {
        for (auto& item : m_items)
            detach(item.get());
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
};

} // namespace tenrod
