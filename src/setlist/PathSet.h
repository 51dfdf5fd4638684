#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

/*  A set of file paths (the set's songs whose tempo analysis is queued or
    running): adding, removing and asking for a path take the same time
    however many are held, and a copy shares the paths with the original
    until one of them changes. A set may name a hundred thousand files; the
    page takes a copy of this at every tick and asks it for each card it
    draws. The order paths were added in is kept for listing them.
    Message thread only (copies are not safe to change from two threads).
*/
namespace vn
{
class PathSet
{
public:
    PathSet() = default;
    PathSet (std::initializer_list<juce::String> paths)
    {
        for (const auto& p : paths)
            add (p);
    }

    /** Adds path; false when it is already there. */
    bool add (const juce::String& path)
    {
        if (contains (path))
            return false;
        auto& d = own();
        d.order.emplace (path, d.next++);
        return true;
    }

    void removeString (const juce::String& path)
    {
        if (contains (path))
            own().order.erase (path);
    }

    bool contains (const juce::String& path) const
    {
        return data != nullptr && data->order.count (path) != 0;
    }

    int size() const { return data != nullptr ? (int) data->order.size() : 0; }
    bool isEmpty() const { return size() == 0; }
    void clear() { data.reset(); }

    /** The paths in the order they were added. */
    juce::StringArray toArray() const
    {
        if (data == nullptr)
            return {};
        std::vector<std::pair<std::uint64_t, juce::String>> byOrder;
        byOrder.reserve (data->order.size());
        for (const auto& [path, at] : data->order)
            byOrder.emplace_back (at, path);
        std::sort (byOrder.begin(), byOrder.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        juce::StringArray paths;
        paths.ensureStorageAllocated ((int) byOrder.size());
        for (const auto& entry : byOrder)
            paths.add (entry.second);
        return paths;
    }

    /** Same paths, whatever order they came in. A copy that neither side
        changed since compares without looking at the paths. */
    bool operator== (const PathSet& other) const
    {
        if (data == other.data)
            return true;
        if (size() != other.size())
            return false;
        if (isEmpty())
            return true;
        for (const auto& entry : data->order)
            if (! other.contains (entry.first))
                return false;
        return true;
    }
    bool operator!= (const PathSet& other) const { return ! (*this == other); }

    /** Same paths in the same order. */
    bool operator== (const juce::StringArray& paths) const { return toArray() == paths; }
    bool operator!= (const juce::StringArray& paths) const { return ! (*this == paths); }

    friend std::ostream& operator<< (std::ostream& out, const PathSet& set)
    {
        return out << "{" << set.toArray().joinIntoString (", ") << "}";
    }

private:
    struct Data
    {
        std::unordered_map<juce::String, std::uint64_t> order;   // path -> when added
        std::uint64_t next = 0;
    };
    std::shared_ptr<Data> data;

    /** The paths, this copy's own from now: copied first while another copy shares them. */
    Data& own()
    {
        if (data == nullptr)
            data = std::make_shared<Data>();
        else if (data.use_count() > 1)
            data = std::make_shared<Data> (*data);
        return *data;
    }
};
}
