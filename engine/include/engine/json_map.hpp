#pragma once
// The object type of engine::Json: members in insertion order, as nlohmann's ordered_map
// keeps them, plus a hash index from key to position once an object has a few members,
// so that parsing and lookups stay linear on objects of any size. Same interface as
// ordered_map; a repeated key keeps its first position. Members are pairs with a
// mutable key, unlike ordered_map's, so that they move without throwing: a growing
// member vector then moves its members instead of copying whole subtrees.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

namespace detail {
// SipHash with a key drawn at start-up: keys sent by a hostile server cannot be chosen to
// collide and turn the index back into a scan.
std::size_t json_key_hash(std::string_view key) noexcept;
}  // namespace detail

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class IgnoredAllocator = std::allocator<std::pair<const Key, T>>>
struct IndexedMap : std::vector<std::pair<Key, T>> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<Key, T>>;
    using Allocator = typename Container::allocator_type;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    template <class K>
    using if_key = nlohmann::detail::enable_if_t<
        nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value, int>;

    IndexedMap() noexcept(noexcept(Container())) : Container{} {}
    explicit IndexedMap(const IgnoredAllocator&) noexcept(noexcept(Container())) : Container{} {}
    template <class It>
    IndexedMap(It first, It last, const IgnoredAllocator& = IgnoredAllocator()) : Container{} {
        insert(first, last);
    }
    IndexedMap(std::initializer_list<value_type> init, const IgnoredAllocator& = IgnoredAllocator())
        : Container{} {
        insert(init.begin(), init.end());
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& t) {
        return emplace_impl(key, std::move(t));
    }
    std::pair<iterator, bool> emplace(key_type&& key, T&& t) {
        return emplace_impl(std::move(key), std::move(t));
    }
    template <class K, if_key<K> = 0>
    std::pair<iterator, bool> emplace(K&& key, T&& t) {
        return emplace_impl(std::forward<K>(key), std::move(t));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
    template <class K, if_key<K> = 0>
    T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    const T& operator[](const key_type& key) const { return at(key); }
    template <class K, if_key<K> = 0>
    const T& operator[](K&& key) const {
        return at(std::forward<K>(key));
    }

    T& at(const key_type& key) { return at_impl(key); }
    template <class K, if_key<K> = 0>
    T& at(K&& key) {
        return at_impl(key);
    }
    const T& at(const key_type& key) const { return at_impl(key); }
    template <class K, if_key<K> = 0>
    const T& at(K&& key) const {
        return at_impl(key);
    }

    size_type erase(const key_type& key) { return erase_key(key); }
    template <class K, if_key<K> = 0>
    size_type erase(K&& key) {
        return erase_key(key);
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const auto offset = std::distance(Container::begin(), first);
        Container::erase(first, last);
        rebuild_index();
        return Container::begin() + offset;
    }

    size_type count(const key_type& key) const { return position(key) != npos ? 1 : 0; }
    template <class K, if_key<K> = 0>
    size_type count(K&& key) const {
        return position(key) != npos ? 1 : 0;
    }

    iterator find(const key_type& key) { return at_position(position(key)); }
    template <class K, if_key<K> = 0>
    iterator find(K&& key) {
        return at_position(position(key));
    }
    const_iterator find(const key_type& key) const {
        std::size_t p = position(key);
        return p == npos ? Container::end() : Container::begin() + static_cast<std::ptrdiff_t>(p);
    }

    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(value.first, std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value) {
        std::size_t p = position(value.first);
        if (p != npos) return {at_position(p), false};
        Container::push_back(value);
        index_last();
        return {std::prev(this->end()), true};
    }
    template <typename InputIt>
    using require_input_iter = typename std::enable_if<
        std::is_convertible<typename std::iterator_traits<InputIt>::iterator_category,
                            std::input_iterator_tag>::value>::type;
    template <typename InputIt, typename = require_input_iter<InputIt>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

    // Room for `n` members and their index, so that filling it allocates nothing more.
    void reserve(size_type n) {
        Container::reserve(n);
        if (n >= kIndexFrom && slots_.size() < index_capacity(n)) {
            slots_.assign(index_capacity(n), Slot{});
            for (std::size_t p = 0; p < this->size(); ++p) place(p);
        }
    }

    void clear() noexcept {
        Container::clear();
        slots_.clear();
    }
    void swap(IndexedMap& other) noexcept {
        Container::swap(other);
        slots_.swap(other.slots_);
    }

  private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // Below this many members a scan is quicker than hashing, and most objects are small.
    static constexpr std::size_t kIndexFrom = 8;

    // Open addressing; `at` is position + 1, 0 marks a free slot. Positions rather than
    // pointers, so copies and moves of the map keep a valid index as they are.
    struct Slot {
        std::uint32_t at = 0;
        std::uint32_t tag = 0;  // low bits of the hash, to skip most key comparisons
    };

    static std::size_t hash_of(std::string_view key) noexcept { return detail::json_key_hash(key); }
    static std::uint32_t tag_of(std::size_t h) noexcept {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32);
    }

    template <class K>
    std::size_t position(const K& key) const {
        const std::string_view k(key);
        if (slots_.empty()) {
            for (std::size_t i = 0; i < this->size(); ++i) {
                if (std::string_view(this->data()[i].first) == k) return i;
            }
            return npos;
        }
        const std::size_t h = hash_of(k);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = h & mask;; s = (s + 1) & mask) {
            const Slot& slot = slots_[s];
            if (slot.at == 0) return npos;
            if (slot.tag == tag_of(h) && std::string_view(this->data()[slot.at - 1].first) == k) {
                return slot.at - 1;
            }
        }
    }

    iterator at_position(std::size_t p) {
        return p == npos ? Container::end() : Container::begin() + static_cast<std::ptrdiff_t>(p);
    }

    template <class K>
    std::pair<iterator, bool> emplace_impl(K&& key, T&& t) {
        std::size_t p = position(key);
        if (p != npos) return {at_position(p), false};
        Container::emplace_back(std::forward<K>(key), std::move(t));
        index_last();
        return {std::prev(this->end()), true};
    }

    template <class K>
    T& at_impl(const K& key) {
        std::size_t p = position(key);
        if (p == npos) throw std::out_of_range("key not found");
        return this->data()[p].second;
    }
    template <class K>
    const T& at_impl(const K& key) const {
        std::size_t p = position(key);
        if (p == npos) throw std::out_of_range("key not found");
        return this->data()[p].second;
    }

    template <class K>
    size_type erase_key(const K& key) {
        std::size_t p = position(key);
        if (p == npos) return 0;
        erase(Container::begin() + static_cast<std::ptrdiff_t>(p));
        return 1;
    }

    void place(std::size_t p) {
        const std::size_t h = hash_of(this->data()[p].first);
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = h & mask;
        while (slots_[s].at != 0) s = (s + 1) & mask;
        slots_[s] = {static_cast<std::uint32_t>(p + 1), tag_of(h)};
    }

    // Called after a member was appended at the end.
    void index_last() {
        if (slots_.empty() && this->size() < kIndexFrom) return;
        // At most half full, so probes stay short.
        if (slots_.empty() || this->size() * 2 > slots_.size()) {
            rebuild_index();
        } else {
            place(this->size() - 1);
        }
    }

    static std::size_t index_capacity(std::size_t members) {
        std::size_t capacity = 16;
        while (capacity < members * 4) capacity *= 2;
        return capacity;
    }

    void rebuild_index() {
        slots_.clear();
        if (this->size() < kIndexFrom) return;
        slots_.assign(index_capacity(this->size()), Slot{});
        for (std::size_t p = 0; p < this->size(); ++p) place(p);
    }

    std::vector<Slot> slots_;
};

}  // namespace engine
