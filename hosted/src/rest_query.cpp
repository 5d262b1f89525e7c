/*
 * Turns a read request's query parameters into one SQL statement that returns its rows as a JSON
 * array with a count. build_read sorts the parameters into a select tree and one Scope per
 * resource path, and Builder then walks the tree, nesting a subquery for each embedded table.
 * Table and column names are looked up in the catalogue, and compared values are bound as
 * parameters, numbered in the order they are met. Input that does not parse or match the catalogue
 * ends in an ApiError. The query string parser and filter_sql can also be used on their own.
 */
#include "rest_query.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "api_error.h"

namespace hosted {

namespace {

// The returned reference points into the table's own column list, so it holds as long as the
// catalogue does.
const Column& existing_column(const Table& table, const std::string& name) {
  const Column* c = table.column(name);
  if (!c) throw ApiError(400, "42703", "column " + table.name + "." + name + " does not exist");
  return *c;
}

// Placeholders count from 1, so the size after the push is the number of the value just added: the
// first gives "$1". The list must go to the database in this same order.
std::string bind(std::vector<Param>& params, std::string value) {
  params.push_back(std::move(value));
  return "$" + std::to_string(params.size());
}


// ---------------------------------------------------------------- grammar

struct SelectItem;

// One related table inside a select, as in "lines:order_lines!fk_order!inner(id)": alias lines,
// name order_lines, hint fk_order, inner set. Empty items stand for all columns of the table.
struct Embed {
  std::string name;  // related table
  std::string alias;  // output key
  std::string hint;  // foreign key name or column
  bool inner = false;
  std::vector<SelectItem> items;
};

// Takes one of three forms: star, an embed, or a plain column. With an embed, column and alias
// here stay empty, as the embed carries its own names.
struct SelectItem {
  bool star = false;
  std::string column;  // for a plain column
  std::string alias;
  std::shared_ptr<Embed> embed;  // set for an embedded resource
};

using Condition = FilterCondition;

// A node of the filter tree: its conditions and nested groups are joined by one word, and negate
// applies to the joined whole.
struct Logic {
  bool is_or = false;
  bool negate = false;
  std::vector<Condition> conditions;
  std::vector<Logic> groups;
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  // Left unset, no nulls clause is written and the database's default order for nulls applies.
  std::optional<bool> nulls_first;
};

// Everything that applies to one resource of the tree (the root or an embed).
struct Scope {
  Logic filters;  // an implicit AND of everything given for this resource
  std::vector<OrderTerm> order;
  std::optional<long> limit;
  std::optional<long> offset;
};

// Names end at the characters the select grammar uses. Dots and spaces are allowed through here;
// whether the column exists is settled later against the catalogue.
bool is_name_char(char c) { return c != ',' && c != '(' && c != ')' && c != ':' && c != '!' && c != '"'; }

// A recursive descent parser: list reads items, and an item with parentheses reads a list again.
// It keeps a reference to the text, which must outlive it.
class SelectParser {
 public:
  explicit SelectParser(const std::string& text) : text_(text) {}

  std::vector<SelectItem> parse() {
    auto items = list();
    // The outer list stops at the first character it cannot use, so leftovers such as the ")" in
    // "id)" are refused here.
    if (pos_ != text_.size()) fail("unexpected \"" + text_.substr(pos_, 1) + "\"");
    return items;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw parse_error("\"failed to parse select parameter (" + text_ + ")\"", what);
  }

  std::vector<SelectItem> list() {
    std::vector<SelectItem> items;
    do {
      items.push_back(item());
    } while (accept(','));
    return items;
  }

  SelectItem item() {
    SelectItem out;
    if (accept('*')) {
      out.star = true;
      return out;
    }
    std::string first = name();
    std::string alias;
    // A single colon marks an alias: "total:amount" outputs amount as total. In "amount::text" the
    // second colon stops this branch, and the check below refuses the cast.
    if (peek(':') && !peek_at(1, ':')) {
      ++pos_;
      alias = first;
      first = name();
    }
    if (peek(':')) fail("casts are not supported");
    std::string hint;
    bool inner = false;
    // Several words may follow, as in "!fk_order!inner". inner and left set the join kind, another
    // word becomes the hint, and the last of each sort counts.
    while (accept('!')) {
      std::string word = name();
      if (word == "inner")
        inner = true;
      else if (word == "left")
        inner = false;
      else
        hint = word;
    }
    if (accept('(')) {
      // Counts the embeds open at this point, not their total: "a(x),b(y)" reaches depth 1 twice.
      // The bound also limits the recursion here and in Builder.
      if (++depth_ > kMaxEmbedDepth)
        fail("embedded resources nest deeper than " + std::to_string(kMaxEmbedDepth) + " levels");
      auto embed = std::make_shared<Embed>();
      embed->name = first;
      embed->alias = alias.empty() ? first : alias;
      embed->hint = hint;
      embed->inner = inner;
      // "a()" is allowed and leaves items empty, which selects all columns.
      if (!peek(')')) embed->items = list();
      if (!accept(')')) fail("expected \")\"");
      --depth_;
      out.embed = embed;
      return out;
    }
    if (!hint.empty() || inner) fail("\"!\" applies to embedded resources only");
    out.column = first;
    out.alias = alias.empty() ? first : alias;
    return out;
  }

  std::string name() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    if (start == pos_) fail("expected a name at position " + std::to_string(start));
    return text_.substr(start, pos_ - start);
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool peek_at(std::size_t ahead, char c) const { return pos_ + ahead < text_.size() && text_[pos_ + ahead] == c; }
  bool accept(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }

  const std::string& text_;
  std::size_t pos_ = 0;
  int depth_ = 0;  // of the embedded resource being read
};

// Splits on commas that stand outside parentheses and double quotes.
std::vector<std::string> split_top_level(const std::string& text) {
  // Quotes and backslashes stay in the parts, for unquote to remove later.
  // "a.eq.1,or(b.eq.2,c.eq.3)" gives two parts, and an empty text gives one empty part.
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      current += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the quoted stretch.
      if (c == '\\' && i + 1 < text.size()) {
        current += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

// Removes the outer quotes and one level of backslashes; text without both quotes comes back
// unchanged. A backslash directly before the closing quote has nothing to escape and is kept.
std::string unquote(const std::string& value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// Each name here except is and in needs an entry in kCompare in filter_sql, which looks it up with
// at() and would throw for a missing one.
const std::set<std::string> kOperators = {"eq", "neq", "gt", "gte", "lt", "lte", "is", "in"};

// "not.eq.5", "in.(a,b)" -> operator and value.
Condition parse_operation(const std::string& column, const std::string& text, bool in_logic) {
  Condition c;
  c.column = column;
  std::string rest = text;
  if (rest.rfind("not.", 0) == 0) {
    c.negate = true;
    rest = rest.substr(4);
  }
  // The first dot ends the operator, so a value may hold dots itself: "eq.1.5" is eq with "1.5".
  auto dot = rest.find('.');
  if (dot == std::string::npos)
    throw parse_error("\"failed to parse filter (" + text + ")\"", "expected an operator and a value");
  c.op = rest.substr(0, dot);
  if (!kOperators.count(c.op))
    throw parse_error("\"failed to parse filter (" + text + ")\"", "unknown operator \"" + c.op + "\"");
  c.value = rest.substr(dot + 1);
  // Inside a logic list, quotes shield commas and parentheses from the split and are taken off
  // here. In a plain parameter they belong to the value. For in they stay on, as filter_sql has
  // yet to split the list.
  if (in_logic && c.op != "in") c.value = unquote(c.value);
  return c;
}

Logic parse_logic(const std::string& text, bool is_or, bool negate);

// One element of a logic list: "col.op.value", "col.not.op.value", "and(...)", "not.or(...)".
void add_logic_element(Logic& into, const std::string& element) {
  std::string rest = element;
  bool negate = false;
  // not is taken as a group's negation only before "and(" or "or("; otherwise the text up to the
  // first dot is read as a column name.
  if (rest.rfind("not.", 0) == 0 && (rest.rfind("not.and(", 0) == 0 || rest.rfind("not.or(", 0) == 0)) {
    negate = true;
    rest = rest.substr(4);
  }
  for (const char* word : {"and", "or"}) {
    std::string prefix = std::string(word) + "(";
    if (rest.rfind(prefix, 0) == 0 && rest.back() == ')') {
      // The cut keeps the opening parenthesis that parse_logic expects: "or(a.eq.1,b.eq.2)" passes
      // on "(a.eq.1,b.eq.2)".
      into.groups.push_back(parse_logic(rest.substr(prefix.size() - 1), std::string(word) == "or", negate));
      return;
    }
  }
  // For "price.not.gt.5" the column is price, and parse_operation reads the negation from
  // "not.gt.5".
  auto dot = element.find('.');
  if (dot == std::string::npos)
    throw parse_error("\"failed to parse logic tree (" + element + ")\"", "expected a column and an operator");
  into.conditions.push_back(parse_operation(element.substr(0, dot), element.substr(dot + 1), true));
}

// "(a.eq.1,b.is.null)" -> a group.
Logic parse_logic(const std::string& text, bool is_or, bool negate) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')')
    throw parse_error("\"failed to parse logic tree (" + text + ")\"", "expected a parenthesised list");
  Logic logic;
  logic.is_or = is_or;
  logic.negate = negate;
  // An empty list "()" is refused, because the split gives one empty element and that has no dot.
  for (const auto& element : split_top_level(text.substr(1, text.size() - 2))) add_logic_element(logic, element);
  return logic;
}

std::vector<OrderTerm> parse_order(const std::string& text) {
  std::vector<OrderTerm> terms;
  for (const auto& part : split_top_level(text)) {
    OrderTerm term;
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
      auto dot = part.find('.', start);
      // For the last word dot is npos, and the huge length that results is clamped by substr to
      // the end of the part.
      words.push_back(part.substr(start, dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    term.column = words[0];
    // Modifiers may come in either order, and a later one overrides an earlier one of its kind.
    // "price.desc.nullslast" gives a descending term with nulls last.
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto& w = words[i];
      if (w == "asc")
        term.descending = false;
      else if (w == "desc")
        term.descending = true;
      else if (w == "nullsfirst")
        term.nulls_first = true;
      else if (w == "nullslast")
        term.nulls_first = false;
      else
        throw parse_error("\"failed to parse order (" + text + ")\"", "unknown modifier \"" + w + "\"");
    }
    if (term.column.empty()) throw parse_error("\"failed to parse order (" + text + ")\"", "expected a column");
    terms.push_back(std::move(term));
  }
  return terms;
}

long parse_count(const std::string& key, const std::string& text) {
  // At most 9 digits, so the largest value is 999999999, which fits a 32-bit long and stol cannot
  // overflow. A sign is refused as a non-digit.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
    throw parse_error("\"failed to parse " + key + " (" + text + ")\"", "expected a non-negative integer");
  return std::stol(text);
}

// ---------------------------------------------------------------- SQL

class Builder {
 public:
  // One Builder serves one statement: aliases, bound values and visited paths pile up in its
  // members, and build moves the values out.
  Builder(const Catalogue& catalogue, std::map<std::string, Scope> scopes)
      : catalogue_(catalogue), scopes_(std::move(scopes)) {}

  BuiltSql build(const Table& root, const std::vector<SelectItem>& items) {
    std::string body = resource_query(root, items, "", "");
    // Runs after resource_query, which fills used_paths_. A scope whose path was not visited
    // belongs to a resource absent from select, and its filters would otherwise be dropped in
    // silence.
    for (const auto& [path, scope] : scopes_)
      if (!used_paths_.count(path))
        throw ApiError(400, "PGRST108", "'" + path + "' is not an embedded resource in this request",
                       std::nullopt, "Verify that '" + path + "' is included in the 'select' query parameter.");
    BuiltSql out;
    // json_agg gives null over no rows, so coalesce turns an empty result into "[]". The second
    // column is the number of rows in that array.
    out.sql = "select coalesce(json_agg(_r), '[]')::text, count(*) from (" + body + ") _r";
    // Checked again because the wrapping adds to a body that may already be close to the limit.
    if (out.sql.size() > kMaxReadStatementBytes) too_large();
    out.params = std::move(params_);
    return out;
  }

 private:
  const Column& column_of(const Table& table, const std::string& name) { return existing_column(table, name); }

  // Renders a group depth first, binding values as it goes, with brackets around each part so that
  // mixed and/or keep their grouping. An or of two conditions becomes "((x) or (y))".
  std::string logic_sql(const Table& table, const std::string& alias, const Logic& logic) {
    std::vector<std::string> parts;
    for (const auto& c : logic.conditions) parts.push_back(filter_sql(table, alias, c, params_));
    for (const auto& g : logic.groups) parts.push_back(logic_sql(table, alias, g));
    // An empty group is true, which resource_query recognises by that exact text and leaves out of
    // the where clause.
    if (parts.empty()) return logic.negate ? "false" : "true";
    std::string joined;
    for (const auto& p : parts) {
      if (!joined.empty()) joined += logic.is_or ? " or " : " and ";
      joined += "(" + p + ")";
    }
    return logic.negate ? "not (" + joined + ")" : "(" + joined + ")";
  }

  // How `child` joins `parent`: the condition and whether it yields many rows.
  struct Join {
    // Written with "@self" for the child, whose real alias is not known until resource_query
    // numbers it.
    std::string condition;
    bool to_many;
  };

  Join relationship(const Table& parent, const std::string& parent_alias, const Table& child,
                    const std::string& child_alias, const std::string& hint) {
    std::vector<std::pair<const ForeignKey*, bool>> candidates;  // key, child references parent
    for (const ForeignKey* fk : catalogue_.foreign_keys_between(parent.name, child.name)) {
      // True when the key sits in the child, so that one parent row may have many children. For a
      // table that references itself both names match, and the embed is treated as to-many.
      bool child_refs_parent = fk->table == child.name && fk->referenced_table == parent.name;
      // A hint may be the key's name, its column if it has just one, or the table that holds the
      // key. An empty hint accepts each key.
      bool matches_hint = hint.empty() || fk->name == hint ||
                          (fk->columns.size() == 1 && fk->columns[0] == hint) || fk->table == hint;
      if (matches_hint) candidates.emplace_back(fk, child_refs_parent);
    }
    if (candidates.empty())
      throw ApiError(400, "PGRST200",
                     "Could not find a relationship between '" + parent.name + "' and '" + child.name +
                         "' in the schema cache",
                     "Searched for a foreign key relationship between '" + parent.name + "' and '" + child.name +
                         (hint.empty() ? "" : "' using the hint '" + hint) + "' in the schema 'public'.");
    // Two keys left over cannot be told apart, so the client is asked to name one and no guess is
    // made.
    if (candidates.size() > 1)
      throw ApiError(300, "PGRST201",
                     "Could not embed because more than one relationship was found for '" + parent.name +
                         "' and '" + child.name + "'",
                     std::nullopt, "Try changing '" + child.name + "' to one of the foreign key names");
    auto [fk, to_many] = candidates.front();
    std::string condition;
    // Columns of a composite key are paired by position. If orders.customer_id references
    // customers.id, embedding orders in customers gives "@self.customer_id = _t0.id", quoting
    // aside; the other direction swaps which side holds the key column.
    for (std::size_t i = 0; i < fk->columns.size(); ++i) {
      if (!condition.empty()) condition += " and ";
      const std::string& fk_col = fk->columns[i];
      const std::string& ref_col = fk->referenced_columns[i];
      if (to_many)
        condition += child_alias + "." + quote_ident(fk_col) + " = " + parent_alias + "." + quote_ident(ref_col);
      else
        condition += child_alias + "." + quote_ident(ref_col) + " = " + parent_alias + "." + quote_ident(fk_col);
    }
    return {condition, to_many};
  }

  // select ... from table alias where ... order by ... limit ...
  // `path` names this resource for embedded filters ("" for the root).
  std::string resource_query(const Table& table, const std::vector<SelectItem>& items, const std::string& path,
                             const std::string& join_condition) {
    // Numbered across the whole statement, with the root as _t0, because a subquery refers to its
    // parent's alias and a reused one would hide it. The number is taken before the embeds below
    // recurse.
    const std::string alias = "_t" + std::to_string(next_alias_++);
    std::vector<std::string> projection;
    std::vector<std::string> where;
    if (!join_condition.empty()) where.push_back(join_condition);

    auto expand = [&](const std::string& text) {
      // The join condition was written with a placeholder for this alias.
      std::string out = text;
      const std::string marker = "@self";
      for (auto pos = out.find(marker); pos != std::string::npos; pos = out.find(marker))
        out.replace(pos, marker.size(), alias);
      return out;
    };
    // The join condition was pushed first, so index 0 is the one entry that can hold the
    // placeholder.
    if (!where.empty()) where[0] = expand(where[0]);

    // Plain columns are projected in this pass and embeds in a later one, so embeds come last in
    // the output wherever select names them.
    for (const auto& item : items) {
      if (item.star) {
        for (const auto& c : table.columns) projection.push_back(alias + "." + quote_ident(c.name));
      } else if (!item.embed) {
        const Column& c = column_of(table, item.column);
        projection.push_back(alias + "." + quote_ident(c.name) + " as " + quote_ident(item.alias));
      }
    }
    if (items.empty())
      for (const auto& c : table.columns) projection.push_back(alias + "." + quote_ident(c.name));

    std::size_t embedded_bytes = 0;
    for (const auto& item : items) {
      if (!item.embed) continue;
      const Embed& e = *item.embed;
      const Table* child = catalogue_.table(e.name);
      if (!child)
        throw ApiError(400, "PGRST200",
                       "Could not find a relationship between '" + table.name + "' and '" + e.name +
                           "' in the schema cache");
      // Paths are built from aliases: after "lines:order_lines(*)" a filter must be written as
      // "lines.qty", and one further down as "lines.product.name".
      std::string child_path = path.empty() ? e.alias : path + "." + e.alias;
      Join join = relationship(table, alias, *child, "@self", e.hint);
      // Recursing here, before this resource's own filters are rendered, gives an embed's values
      // the lower placeholder numbers: its filter may take $1 and the root's $2.
      std::string sub = resource_query(*child, e.items, child_path, join.condition);
      // A to-many embed without rows yields "[]", while a to-one embed without a match yields
      // null.
      std::string value = join.to_many ? "coalesce((select json_agg(_e) from (" + sub + ") _e), '[]')"
                                       : "(select row_to_json(_e) from (" + sub + ") _e)";
      // An inner embed's subquery is written twice, in the projection and in exists, so nested
      // inner embeds at least double the text at each level. Adding up here stops that growth
      // early, before the pieces are joined.
      embedded_bytes += value.size() + (e.inner ? sub.size() : 0);
      if (embedded_bytes > kMaxReadStatementBytes) too_large();
      projection.push_back(value + " as " + quote_ident(e.alias));
      // Drops parent rows that have no child passing the embed's own filters. The repeated text
      // uses the same placeholders, so its values need no second binding.
      if (e.inner) where.push_back("exists (" + sub + ")");
    }

    // Recorded whether or not the path has a scope, for build's check of unknown paths.
    used_paths_.insert(path);
    std::string order_sql;
    std::string limit_sql;
    auto it = scopes_.find(path);
    if (it != scopes_.end()) {
      const Scope& scope = it->second;
      std::string filters = logic_sql(table, alias, scope.filters);
      if (filters != "true") where.push_back(filters);
      for (const auto& term : scope.order) {
        const Column& c = column_of(table, term.column);
        order_sql += order_sql.empty() ? " order by " : ", ";
        order_sql += alias + "." + quote_ident(c.name) + (term.descending ? " desc" : " asc");
        if (term.nulls_first) order_sql += *term.nulls_first ? " nulls first" : " nulls last";
      }
      if (scope.limit) limit_sql += " limit " + std::to_string(*scope.limit);
      if (scope.offset) limit_sql += " offset " + std::to_string(*scope.offset);
    }

    std::string sql = "select " + (projection.empty() ? std::string("") : projection[0]);
    for (std::size_t i = 1; i < projection.size(); ++i) sql += ", " + projection[i];
    sql += " from " + std::string(Catalogue::kSchema) + "." + quote_ident(table.name) + " " + alias;
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i == 0 ? " where " : " and ") + where[i];
    sql += order_sql + limit_sql;
    // Each level is checked, so an oversized subquery is refused before its parent copies it.
    if (sql.size() > kMaxReadStatementBytes) too_large();
    return sql;
  }

  [[noreturn]] static void too_large() {
    throw ApiError(400, "PGRST100", "The read is too large to answer",
                   "Its statement would exceed " + std::to_string(kMaxReadStatementBytes) +
                       " bytes; select fewer embedded resources or filters");
  }

  const Catalogue& catalogue_;
  std::map<std::string, Scope> scopes_;
  std::set<std::string> used_paths_;
  std::vector<Param> params_;
  int next_alias_ = 0;
};

// "store_menu_status.store_id" -> ("store_menu_status", "store_id").
std::pair<std::string, std::string> split_path(const std::string& key) {
  // Splitting at the last dot leaves nested paths whole: "a.b.id" gives "a.b" and "id". A key
  // without a dot belongs to the root, whose path is empty.
  auto dot = key.rfind('.');
  if (dot == std::string::npos) return {"", key};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands, so "100%" survives,
    // while "a%2Cb+c" becomes "a,b c".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Writes one condition on the given alias and appends its value to params, so callers building one
// statement must pass the same list throughout. The column comes from the catalogue and the
// client's value is bound, not written into the SQL.
std::string filter_sql(const Table& table, const std::string& alias, const FilterCondition& c,
                     std::vector<Param>& params) {
  const Column& col = existing_column(table, c.column);
  std::string target = alias + "." + quote_ident(col.name);
  std::string expr;
  if (c.op == "is") {
    // What follows "is" is a keyword in SQL and cannot be a parameter, so the text is taken from
    // this fixed table.
    static const std::map<std::string, std::string> kIs = {
        {"null", "null"}, {"true", "true"}, {"false", "false"}, {"unknown", "unknown"}};
    auto it = kIs.find(c.value);
    if (it == kIs.end())
      throw parse_error("\"failed to parse filter (is." + c.value + ")\"", "is takes null, true, false or unknown");
    expr = target + " is " + it->second;
  } else if (c.op == "in") {
    if (c.value.size() < 2 || c.value.front() != '(' || c.value.back() != ')')
      throw parse_error("\"failed to parse filter (in." + c.value + ")\"", "expected a parenthesised list");
    std::string inner = c.value.substr(1, c.value.size() - 2);
    // The list becomes one array literal bound as a single parameter: in.(a,"b,c") is sent as
    // {"a","b,c"}. An empty list gives {}, which equals no value.
    std::string literal = "{";
    if (!inner.empty()) {
      bool first = true;
      for (const auto& element : split_top_level(inner)) {
        if (!first) literal += ",";
        first = false;
        literal += "\"";
        for (char ch : unquote(element)) {
          // Elements are quoted so that commas, braces and the word NULL stay plain data; quotes
          // and backslashes inside them then need this escape.
          if (ch == '"' || ch == '\\') literal += '\\';
          literal += ch;
        }
        literal += "\"";
      }
    }
    literal += "}";
    expr = target + " = any(" + bind(params, literal) + "::" + col.type + "[])";
  } else {
    static const std::map<std::string, std::string> kCompare = {
        {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    // The value is bound as text and cast to the column's type, so the comparison follows that
    // type: 10 is above 9 for a number column.
    expr = target + " " + kCompare.at(c.op) + " " + bind(params, c.value) + "::" + col.type;
  }
  // In SQL, not of null is still null, so a comparison with a null column keeps the row out
  // whether negated or not.
  return c.negate ? "not (" + expr + ")" : expr;
}


// Keeps the order of the parameters and their repeats, which build_read relies on. Empty parts are
// skipped, and a name without "=" gets an empty value: "a=1&&b" gives a with "1" and b with "".
QueryParams parse_query_string(const std::string& query) {
  QueryParams out;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string::npos)
        out.emplace_back(percent_decode(part), "");
      else
        out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

BuiltSql build_read(const Catalogue& catalogue, const ReadRequest& request) {
  const Table* table = catalogue.table(request.table);
  if (!table)
    throw ApiError(404, "PGRST205", "Could not find the table 'public." + request.table + "' in the schema cache");

  std::vector<SelectItem> items;
  std::map<std::string, Scope> scopes;
  scopes[""];
  for (const auto& [key, value] : request.params) {
    if (key == "select") {
      items = SelectParser(value).parse();
      continue;
    }
    auto [path, last] = split_path(key);
    // "not.or" and "not.and" end in a logic word after a "not" segment.
    bool negated_logic = false;
    // "not.or" negates a group of the root, and "lines.not.and" one of lines: the trailing ".not",
    // 4 characters, is cut to get the path.
    if ((last == "or" || last == "and") && (path == "not" || (path.size() > 4 && path.ends_with(".not")))) {
      negated_logic = true;
      path = path == "not" ? "" : path.substr(0, path.size() - 4);
    }
    // Creates the scope if the path is new, even when that path names no embed, which is how
    // Builder comes to report it.
    Scope& scope = scopes[path];
    if (last == "or" || last == "and") {
      // Repeated logic parameters each add a group, and the groups are joined by and at the top of
      // the scope.
      scope.filters.groups.push_back(parse_logic(value, last == "or", negated_logic));
    } else if (last == "order") {
      auto terms = parse_order(value);
      // Repeated order parameters add further terms, whereas a later limit or offset replaces the
      // earlier one.
      scope.order.insert(scope.order.end(), terms.begin(), terms.end());
    } else if (last == "limit") {
      scope.limit = parse_count(key, value);
    } else if (last == "offset") {
      scope.offset = parse_count(key, value);
    } else if (key == "columns" || key == "on_conflict") {
      // Only meaningful for writes, which this interface does not take.
    } else {
      // A key that is none of the words above is a column filter. Repeats are all kept, so
      // "price=gte.5&price=lt.9" asks for a range.
      scope.filters.conditions.push_back(parse_operation(last, value, false));
    }
  }
  return Builder(catalogue, std::move(scopes)).build(*table, items);
}

}  // namespace hosted
