// Document names in queries: `__name__` filters, the name order and cursors
// (with the name order the service appends), held to a plain model of the
// same documents computed here, over random ids and values with many ties.
#include <algorithm>
#include <optional>
#include <random>

#include "docstore_fixture.hpp"

namespace docstore_test {
namespace {

constexpr const char* kRoot = "projects/p/databases/(default)/documents";

struct Doc {
    std::string path;      // under the root, e.g. "ext/b" or "ext/x/ext/y"
    std::optional<int> k;  // absent: the document has no "k"
};

std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Names compare segment by segment.
int compare_names(const std::string& a, const std::string& b) {
    auto sa = segments(a), sb = segments(b);
    if (sa < sb) return -1;
    return sa == sb ? 0 : 1;
}

Json name_ref(const std::string& path) {
    return Json{{"referenceValue", std::string(kRoot) + "/" + path}};
}
Json integer_value(int n) {
    return Json{{"integerValue", std::to_string(n)}};
}

// One query of the table, and how the model answers it.
struct Case {
    std::string label;
    Json query;  // structuredQuery
    // The model: whether a document is in the answer, and the order.
    std::function<bool(const Doc&)> admit;
    bool by_k = false;  // ordered by k first (documents without it left out)
    bool descending = false;
    // Cursors as (k, name) positions, compared on their first `size` parts.
    struct Bound {
        bool set = false;
        std::optional<int> k;
        std::optional<std::string> name;
        bool before = false;
    } start, end;
    std::optional<std::size_t> limit;
};

class NamesTest : public DocstoreTest {
  protected:
    void SetUp() override {
        DocstoreTest::SetUp();
        std::mt19937 random(20240611);
        // Ids that share prefixes and differ in case, digits and punctuation.
        const char* alphabet = "abAB0-_.";
        std::vector<std::string> ids;
        while (ids.size() < 40) {
            std::string id;
            int length = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < length; ++i) id += alphabet[random() % 8];
            if (id == "." || id == "..") continue;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        for (const std::string& id : ids) {
            Doc d{"ext/" + id, std::nullopt};
            if (random() % 5 != 0) d.k = static_cast<int>(random() % 3);
            docs_.push_back(d);
        }
        // The same collection id below a document, and another collection.
        docs_.push_back({"ext/" + ids[3] + "/ext/inner", 1});
        docs_.push_back({"ext/zz/ext/a", 0});
        docs_.push_back({"other/" + ids[0], 1});
        for (const Doc& d : docs_) {
            Json fields = Json::object();
            if (d.k) fields["k"] = integer_value(*d.k);
            ASSERT_EQ(patch("/" + d.path, doc(fields)).status, 200) << d.path;
        }
        ids_ = ids;
    }

    // The paths of the answer, each checked to be a full name of this database.
    std::vector<std::string> paths_of(const Reply& r) {
        std::vector<std::string> out;
        Json answer = r.json();
        if (r.status != 200 || !answer.is_array()) {
            out.push_back("(status " + std::to_string(r.status) + ": " + r.body + ")");
            return out;
        }
        const std::string prefix = std::string(kRoot) + "/";
        for (const auto& e : answer) {
            if (!e.contains("document")) continue;
            std::string name = e["document"]["name"];
            EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
            out.push_back(name.substr(prefix.size()));
        }
        return out;
    }

    std::vector<std::string> run(const Json& structured, const std::string& parent = "") {
        return paths_of(query(Json{{"structuredQuery", structured}}.dump(), parent));
    }

    // What the model answers for `c` over the documents of collection
    // "ext" (at any depth when `group`).
    std::vector<std::string> model(const Case& c, bool group = false) const {
        std::vector<const Doc*> in;
        for (const Doc& d : docs_) {
            auto s = segments(d.path);
            bool member = s[s.size() - 2] == "ext" && (group || s.size() == 2);
            if (member && c.admit(d) && (!c.by_k || d.k)) in.push_back(&d);
        }
        auto cmp = [&](const Doc& a, std::optional<int> bk, const std::string* bname,
                       std::size_t parts) {
            int r = 0;
            std::size_t used = 0;
            if (c.by_k && used < parts) {
                r = *a.k < *bk ? -1 : *a.k > *bk ? 1 : 0;
                ++used;
            }
            if (r == 0 && used < parts && bname) r = compare_names(a.path, *bname);
            return c.descending ? -r : r;
        };
        std::sort(in.begin(), in.end(),
                  [&](const Doc* a, const Doc* b) { return cmp(*a, b->k, &b->path, 2) < 0; });
        std::vector<std::string> out;
        for (const Doc* d : in) {
            auto parts = [](const Case::Bound& b) {
                return static_cast<std::size_t>(b.k.has_value()) + (b.name ? 1 : 0);
            };
            if (c.start.set) {
                int r = cmp(*d, c.start.k, c.start.name ? &*c.start.name : nullptr, parts(c.start));
                if (c.start.before ? r < 0 : r <= 0) continue;
            }
            if (c.end.set) {
                int r = cmp(*d, c.end.k, c.end.name ? &*c.end.name : nullptr, parts(c.end));
                if (c.end.before ? r >= 0 : r > 0) continue;
            }
            out.push_back(d->path);
        }
        if (c.limit && out.size() > *c.limit) out.resize(*c.limit);
        return out;
    }

    static Json from(bool group = false) {
        Json selector = {{"collectionId", "ext"}};
        if (group) selector["allDescendants"] = true;
        return {{"from", Json::array({selector})}};
    }
    static Json name_filter(const std::string& op, const Json& value) {
        return {{"fieldFilter",
                 {{"field", {{"fieldPath", "__name__"}}}, {"op", op}, {"value", value}}}};
    }
    static Json order_by(const std::string& field, bool descending) {
        return {{"field", {{"fieldPath", field}}},
                {"direction", descending ? "DESCENDING" : "ASCENDING"}};
    }

    std::vector<Doc> docs_;
    std::vector<std::string> ids_;
};

TEST_F(NamesTest, NameFiltersMatchTheModel) {
    struct Op {
        const char* name;
        std::function<bool(int)> holds;  // on compare_names(doc, pivot)
    };
    const Op ops[] = {
        {"EQUAL", [](int c) { return c == 0; }},
        {"NOT_EQUAL", [](int c) { return c != 0; }},
        {"LESS_THAN", [](int c) { return c < 0; }},
        {"LESS_THAN_OR_EQUAL", [](int c) { return c <= 0; }},
        {"GREATER_THAN", [](int c) { return c > 0; }},
        {"GREATER_THAN_OR_EQUAL", [](int c) { return c >= 0; }},
    };
    // Pivots: stored documents, one that does not exist, one in another
    // collection and one below a document.
    std::vector<std::string> pivots = {"ext/" + ids_[0],   "ext/" + ids_[7],
                                       "ext/" + ids_[20],  "ext/zzz",
                                       "other/" + ids_[0], "ext/" + ids_[3] + "/ext/inner"};
    std::size_t nonempty = 0;
    for (const Op& op : ops) {
        for (const std::string& pivot : pivots) {
            for (bool descending : {false, true}) {
                Case c;
                c.label = std::string(op.name) + " " + pivot + (descending ? " desc" : "");
                c.query = from();
                c.query["where"] = name_filter(op.name, name_ref(pivot));
                if (descending) c.query["orderBy"] = Json::array({order_by("__name__", true)});
                c.descending = descending;
                c.admit = [&, pivot](const Doc& d) {
                    return op.holds(compare_names(d.path, pivot));
                };
                auto expected = model(c);
                EXPECT_EQ(run(c.query), expected) << c.label;
                nonempty += !expected.empty();
            }
        }
    }
    // IN and NOT_IN with lists that hold stored and missing documents.
    for (std::size_t i = 0; i + 3 < ids_.size(); i += 5) {
        std::vector<std::string> list = {"ext/" + ids_[i], "ext/" + ids_[i + 3], "ext/missing"};
        Json values = Json::array();
        for (const auto& p : list) values.push_back(name_ref(p));
        for (bool in : {true, false}) {
            Case c;
            c.label = std::string(in ? "IN " : "NOT_IN ") + list[0];
            c.query = from();
            c.query["where"] =
                name_filter(in ? "IN" : "NOT_IN", {{"arrayValue", {{"values", values}}}});
            c.admit = [list, in](const Doc& d) {
                return (std::find(list.begin(), list.end(), d.path) != list.end()) == in;
            };
            auto expected = model(c);
            EXPECT_EQ(run(c.query), expected) << c.label;
            nonempty += !expected.empty();
        }
    }
    EXPECT_GT(nonempty, 60u);
}

TEST_F(NamesTest, OrdersAndCursorsMatchTheModel) {
    std::size_t nonempty = 0, cases = 0;
    auto all = [](const Doc&) { return true; };
    // Cursor positions taken from stored documents, so that values tie.
    std::vector<const Doc*> positions;
    for (std::size_t i = 0; i < docs_.size(); i += 3) {
        if (docs_[i].k && segments(docs_[i].path).size() == 2) positions.push_back(&docs_[i]);
    }
    for (bool by_k : {false, true}) {
        for (bool descending : {false, true}) {
            for (const Doc* at : positions) {
                for (int shape = 0; shape < 3; ++shape) {
                    // 0: the first order's value only; 1: with the name; 2: the
                    // name alone (for the name order) or an end cursor too.
                    if (!by_k && shape != 1) continue;
                    for (int kind = 0; kind < 4; ++kind) {
                        Case c;
                        c.admit = all;
                        c.by_k = by_k;
                        c.descending = descending;
                        c.query = from();
                        c.query["orderBy"] =
                            Json::array({order_by(by_k ? "k" : "__name__", descending)});
                        Case::Bound b;
                        b.set = true;
                        Json values = Json::array();
                        if (by_k) {
                            b.k = at->k;
                            values.push_back(integer_value(*at->k));
                        }
                        if (!by_k || shape >= 1) {
                            b.name = at->path;
                            values.push_back(name_ref(at->path));
                        }
                        // kind: startAt, startAfter, endAt, endBefore.
                        b.before = kind == 0 || kind == 3;
                        Json cursor = {{"values", values}, {"before", b.before}};
                        (kind < 2 ? c.start : c.end) = b;
                        c.query[kind < 2 ? "startAt" : "endAt"] = cursor;
                        if (shape == 2 && by_k && kind < 2) {
                            // A range between two positions.
                            const Doc* last = positions.back();
                            c.end = {true, last->k, last->path, false};
                            c.query["endAt"] = {{"values", Json::array({integer_value(*last->k),
                                                                        name_ref(last->path)})}};
                        }
                        for (std::optional<std::size_t> limit :
                             {std::optional<std::size_t>(), std::optional<std::size_t>(3)}) {
                            c.limit = limit;
                            if (limit) c.query["limit"] = *limit;
                            auto expected = model(c);
                            EXPECT_EQ(run(c.query), expected) << c.query.dump();
                            nonempty += !expected.empty();
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(nonempty, cases / 2);
}

TEST_F(NamesTest, PagingWithTheLastDocumentAsCursorVisitsEveryDocumentOnce) {
    // As clients page: startAfter the last document of the page, given by
    // its order values and its name, until a page comes back short.
    for (bool group : {false, true}) {
        for (bool descending : {false, true}) {
            for (const char* field : {"k", "__name__"}) {
                Case whole;
                whole.admit = [](const Doc&) { return true; };
                whole.by_k = std::string(field) == "k";
                whole.descending = descending;
                const auto expected = model(whole, group);
                std::vector<std::string> seen;
                Json q = from(group);
                q["orderBy"] = Json::array({order_by(field, descending)});
                q["limit"] = 4;
                for (int page = 0; page < 40; ++page) {
                    auto got = run(q);
                    seen.insert(seen.end(), got.begin(), got.end());
                    if (got.size() < 4) break;
                    const std::string& last = got.back();
                    auto d = std::find_if(docs_.begin(), docs_.end(),
                                          [&](const Doc& x) { return x.path == last; });
                    ASSERT_NE(d, docs_.end()) << last;
                    Json values = Json::array();
                    if (whole.by_k) values.push_back(integer_value(*d->k));
                    values.push_back(name_ref(last));
                    q["startAt"] = {{"values", values}, {"before", false}};
                }
                EXPECT_EQ(seen, expected)
                    << field << (descending ? " desc" : "") << (group ? " group" : "");
            }
        }
    }
}

TEST_F(NamesTest, CollectionGroupNameOrderAndCursorsMatchTheModel) {
    for (bool descending : {false, true}) {
        for (const Doc* at : {&docs_[3], &docs_[docs_.size() - 2], &docs_[12]}) {
            Case c;
            c.admit = [](const Doc&) { return true; };
            c.descending = descending;
            c.start = {true, std::nullopt, at->path, true};
            c.query = from(true);
            c.query["orderBy"] = Json::array({order_by("__name__", descending)});
            c.query["startAt"] = {{"values", Json::array({name_ref(at->path)})}, {"before", true}};
            EXPECT_EQ(run(c.query), model(c, true)) << c.query.dump();
        }
    }
}

TEST_F(NamesTest, QueriesWithoutACollectionIdReadEveryDocumentBelowTheParent) {
    // As a recursive delete pages: names only, in name order, after the last.
    for (const std::string& parent : {std::string(), "ext/" + ids_[3], std::string("ext/zz")}) {
        std::vector<std::string> expected;
        for (const Doc& d : docs_) {
            if (parent.empty() || d.path.compare(0, parent.size() + 1, parent + "/") == 0)
                expected.push_back(d.path);
        }
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return compare_names(a, b) < 0;
        });
        Json q = {{"from", Json::array({{{"allDescendants", true}}})},
                  {"select", {{"fields", Json::array({{{"fieldPath", "__name__"}}})}}},
                  {"orderBy", Json::array({order_by("__name__", false)})},
                  {"limit", 3}};
        std::vector<std::string> seen;
        for (int page = 0; page < 40; ++page) {
            auto got = run(q, parent.empty() ? "" : "/" + parent);
            seen.insert(seen.end(), got.begin(), got.end());
            if (got.size() < 3) break;
            q["startAt"] = {{"values", Json::array({name_ref(got.back())})}, {"before", false}};
        }
        EXPECT_EQ(seen, expected) << "below '" << parent << "'";
    }
    // A collection id is still needed without allDescendants.
    Json q = {{"from", Json::array({{{"collectionId", ""}}})}};
    EXPECT_EQ(query(Json{{"structuredQuery", q}}.dump()).status, 400);
}

TEST_F(NamesTest, NameValuesThatAreNotReferencesOfThisDatabaseAreRefused) {
    const std::string mine = std::string(kRoot) + "/ext/" + ids_[0];
    struct Bad {
        const char* label;
        Json where;  // null: the cursor below instead
        Json cursor;
        const char* message;
    };
    const Json strings = {
        {"arrayValue", {{"values", {name_ref("ext/" + ids_[0]), {{"stringValue", "b"}}}}}}};
    const Bad cases[] = {
        {"string", name_filter("EQUAL", {{"stringValue", ids_[0]}}), nullptr,
         "__key__ filter value must be a Key"},
        {"in with a string", name_filter("IN", strings), nullptr,
         "__key__ filter value must be a Key"},
        {"array-contains", name_filter("ARRAY_CONTAINS", name_ref("ext/" + ids_[0])), nullptr,
         "__key__ cannot be used in an array filter."},
        {"short name", name_filter("EQUAL", {{"referenceValue", "ext/" + ids_[0]}}), nullptr,
         "ext/"},
        {"other database",
         name_filter("GREATER_THAN",
                     {{"referenceValue", "projects/p/databases/other/documents/ext/a"}}),
         nullptr, "projects/p/databases/other"},
        {"cursor string", nullptr, Json::array({{{"stringValue", ids_[0]}}}),
         "__key__ filter value must be a Key"},
        {"cursor other project", nullptr,
         Json::array({{{"referenceValue", "projects/q/databases/(default)/documents/ext/a"}}}),
         "projects/q/databases/(default)"},
    };
    for (const Bad& b : cases) {
        Json q = from();
        if (!b.where.is_null()) q["where"] = b.where;
        if (!b.cursor.is_null()) {
            q["orderBy"] = Json::array({order_by("__name__", false)});
            q["startAt"] = {{"values", b.cursor}};
        }
        Reply r = query(Json{{"structuredQuery", q}}.dump());
        EXPECT_EQ(r.status, 400) << b.label << ": " << r.body;
        EXPECT_EQ(r.json()["error"]["status"], "INVALID_ARGUMENT") << b.label;
        std::string message = r.json()["error"].value("message", "");
        EXPECT_NE(message.find(b.message), std::string::npos) << b.label << ": " << message;
    }
    // The same name, well formed, is found.
    Json q = from();
    q["where"] = name_filter("EQUAL", {{"referenceValue", mine}});
    EXPECT_EQ(run(q), std::vector<std::string>{"ext/" + ids_[0]});
}

}  // namespace
}  // namespace docstore_test
