/*
 * Reads the public schema's tables, foreign keys and functions from the PostgreSQL system
 * catalogue into memory and answers lookups by name. Loading runs queries that each return one
 * JSON document, and turns the entries into structs stored through the add methods. Lookups return
 * pointers into the catalogue's own storage, so the catalogue must outlive them and stay unchanged
 * while they are in use.
 */
#include "catalogue.h"

#include <nlohmann/json.hpp>

#include "database.h"

namespace hosted {

// Linear search with an exact, case-sensitive match; null when the table has no such column.
const Column* Table::column(const std::string& column_name) const {
  for (const auto& c : columns)
    if (c.name == column_name) return &c;
  return nullptr;
}

// Doubles embedded quotes, so that a name cannot end the identifier early: a"b becomes "a""b". The
// result includes the outer quotes.
std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// One query per kind, each answering a JSON document, so that reading the
// catalogue costs three round trips whatever its size.
constexpr const char* kTablesSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', c.relname,
  'full', c.relreplident = 'f',
  'columns', (select json_agg(json_build_object(
      'name', a.attname, 'type', format_type(a.atttypid, a.atttypmod), 'udt', t.typname)
      order by a.attnum)
    from pg_attribute a join pg_type t on t.oid = a.atttypid
    where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
  'pk', (select json_agg(a.attname order by array_position(i.indkey::int2[], a.attnum))
    from pg_index i join pg_attribute a on a.attrelid = c.oid and a.attnum = any(i.indkey)
    where i.indrelid = c.oid and i.indisprimary)
)), '[]')
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
)SQL";

// Both column lists are ordered by position in the constraint, so entry i of one refers to entry i
// of the other. Without that order a key over several columns could pair the wrong ones. Keys with
// either end outside public are left out.
constexpr const char* kForeignKeysSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', con.conname,
  'table', src.relname,
  'columns', (select json_agg(a.attname order by k.ord) from unnest(con.conkey) with ordinality k(attnum, ord)
              join pg_attribute a on a.attrelid = con.conrelid and a.attnum = k.attnum),
  'referenced_table', dst.relname,
  'referenced_columns', (select json_agg(a.attname order by k.ord) from unnest(con.confkey) with ordinality k(attnum, ord)
              join pg_attribute a on a.attrelid = con.confrelid and a.attnum = k.attnum)
)), '[]')
from pg_constraint con
join pg_class src on src.oid = con.conrelid
join pg_class dst on dst.oid = con.confrelid
join pg_namespace sn on sn.oid = src.relnamespace
join pg_namespace dn on dn.oid = dst.relnamespace
where con.contype = 'f' and sn.nspname = 'public' and dn.nspname = 'public'
)SQL";

// PostgreSQL leaves proallargtypes null when all arguments are inputs, hence the fallback to
// proargtypes; proargmodes is null in the same case. The filter on prokind keeps plain functions
// and drops aggregates, window functions and procedures.
constexpr const char* kProceduresSql = R"SQL(
select coalesce(json_agg(json_build_object(
  'name', p.proname,
  'returns', format_type(p.prorettype, null),
  'set', p.proretset,
  'void', p.prorettype = 'void'::regtype,
  'nargs', p.pronargs,
  'ndefaults', p.pronargdefaults,
  'names', coalesce(p.proargnames, '{}'),
  'modes', p.proargmodes,
  'types', (select json_agg(format_type(t, null) order by ord)
            from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality x(t, ord))
)), '[]')
from pg_proc p join pg_namespace n on n.oid = p.pronamespace
where n.nspname = 'public' and p.prokind = 'f'
)SQL";

// The tables whose rows only sessions paired with the row's store read, with
// the column naming the store (registered by pos_private.allow_store_reads).
constexpr const char* kStoreTablesSql = R"SQL(
select coalesce(json_object_agg(c.relname, s.store_column), '{}')
from pos_private.store_tables s
join pg_class c on c.oid = to_regclass(s.table_name)
join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public'
)SQL";

// Expects one row with one non-null value; the coalesce in each query provides an empty document
// when nothing matches.
nlohmann::json query_json(Connection& conn, const char* sql) {
  return nlohmann::json::parse(conn.exec(sql).text(0, 0));
}

}  // namespace

Catalogue Catalogue::load(Connection& conn) {
  Catalogue cat;
  for (const auto& t : query_json(conn, kTablesSql)) {
    Table table;
    table.name = t["name"];
    table.replica_identity_full = t["full"];
    // json_agg over no rows gives null, not an empty array, so a table without columns, or a view
    // without a primary key, must be tested before the loop.
    if (t["columns"].is_array())
      for (const auto& c : t["columns"]) table.columns.push_back({c["name"], c["type"], c["udt"]});
    if (t["pk"].is_array())
      for (const auto& k : t["pk"]) table.primary_key.push_back(k);
    cat.add_table(std::move(table));
  }
  // The registry table may not exist, in which case to_regclass gives null and no table gets a
  // store column. This step follows the table loop because it fills in entries that are already
  // stored.
  if (conn.exec("select to_regclass('pos_private.store_tables') is not null").text(0, 0) == "t") {
    const auto store_tables = query_json(conn, kStoreTablesSql);
    for (const auto& [name, column] : store_tables.items())
      if (auto it = cat.tables_.find(name); it != cat.tables_.end()) it->second.store_column = column.get<std::string>();
  }
  for (const auto& f : query_json(conn, kForeignKeysSql)) {
    cat.add_foreign_key({f["name"], f["table"], f["columns"].get<std::vector<std::string>>(),
                         f["referenced_table"], f["referenced_columns"].get<std::vector<std::string>>()});
  }
  for (const auto& p : query_json(conn, kProceduresSql)) {
    Procedure proc;
    proc.name = p["name"];
    proc.return_type = p["returns"];
    proc.returns_set = p["set"];
    proc.returns_void = p["void"];
    const auto names = p["names"].get<std::vector<std::string>>();
    const auto types = p["types"].is_array() ? p["types"].get<std::vector<std::string>>() : std::vector<std::string>{};
    std::vector<std::string> modes;
    if (p["modes"].is_array())
      for (const auto& m : p["modes"]) modes.push_back(m.get<std::string>());
    const int ndefaults = p["ndefaults"];
    // Input arguments only (mode i, b or v); the last `ndefaults` of them have defaults.
    std::vector<ProcedureArgument> inputs;
    bool unnamed = false;
    for (std::size_t i = 0; i < types.size(); ++i) {
      // Without a modes array every argument is an input, so "i" is the default.
      const std::string mode = i < modes.size() ? modes[i] : "i";
      // Skips output and table result columns. This comes before the name test, so an unnamed
      // output does not rule the function out.
      if (mode == "o" || mode == "t") continue;
      std::string name = i < names.size() ? names[i] : "";
      if (name.empty()) unnamed = true;
      inputs.push_back({name, types[i], false});
    }
    // One unnamed input drops the whole function from the catalogue, while a function without
    // inputs is kept.
    if (unnamed && !inputs.empty()) continue;  // only named arguments can be called by name
    // Counts back from the end: with three inputs and one default, only inputs[2] is marked. The
    // second bound keeps the index from running below zero.
    for (int i = 0; i < ndefaults && i < static_cast<int>(inputs.size()); ++i)
      inputs[inputs.size() - 1 - i].has_default = true;
    proc.arguments = std::move(inputs);
    cat.add_procedure(std::move(proc));
  }
  return cat;
}

const Table* Catalogue::table(const std::string& name) const {
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

// Overloads share a name, so the result is a list; an unknown name gives an empty one.
std::vector<const Procedure*> Catalogue::procedures(const std::string& name) const {
  std::vector<const Procedure*> out;
  auto [begin, end] = procedures_.equal_range(name);
  for (auto it = begin; it != end; ++it) out.push_back(&it->second);
  return out;
}

// Matches keys in either direction, so the order of the two names does not matter. Two tables can
// be linked by several keys, which leaves the choice to the caller. A key from a table to itself
// is listed once when both names are equal.
std::vector<const ForeignKey*> Catalogue::foreign_keys_between(const std::string& a, const std::string& b) const {
  std::vector<const ForeignKey*> out;
  for (const auto& fk : foreign_keys_)
    if ((fk.table == a && fk.referenced_table == b) || (fk.table == b && fk.referenced_table == a))
      out.push_back(&fk);
  return out;
}

// A table added under an existing name replaces the earlier one.
void Catalogue::add_table(Table table) {
  auto name = table.name;
  tables_[name] = std::move(table);
}
void Catalogue::add_foreign_key(ForeignKey key) { foreign_keys_.push_back(std::move(key)); }
void Catalogue::add_procedure(Procedure procedure) {
  auto name = procedure.name;
  procedures_.emplace(name, std::move(procedure));
}

}  // namespace hosted
