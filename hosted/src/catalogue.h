#pragma once
// What the service knows of the exposed schema: tables and views with their
// columns, keys and foreign keys, and the callable procedures. Every name that
// reaches SQL text is looked up here first; a name that is not here never
// reaches the database.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hosted {

class Connection;

struct Column {
  std::string name;
  std::string type;      // format_type(): usable in casts, e.g. "timestamp with time zone"
  std::string udt_name;  // pg_type.typname, e.g. "timestamptz", "_text"
};

struct ForeignKey {
  std::string name;  // constraint name
  std::string table;  // referencing table
  std::vector<std::string> columns;
  std::string referenced_table;
  std::vector<std::string> referenced_columns;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  bool replica_identity_full = false;
  // The column naming the store whose paired sessions alone read a row
  // (pos_private.allow_store_reads); empty for tables without that rule.
  std::string store_column{};

  const Column* column(const std::string& column_name) const;
};

struct ProcedureArgument {
  std::string name;
  std::string type;
  bool has_default = false;
};

struct Procedure {
  std::string name;
  std::vector<ProcedureArgument> arguments;
  std::string return_type;  // format_type of the result
  bool returns_set = false;
  bool returns_void = false;
};

class Catalogue {
 public:
  static constexpr const char* kSchema = "public";

  // Reads the exposed schema from the database.
  static Catalogue load(Connection& conn);

  const Table* table(const std::string& name) const;
  std::vector<const Procedure*> procedures(const std::string& name) const;
  std::vector<const ForeignKey*> foreign_keys_between(const std::string& a, const std::string& b) const;

  // Building by hand, for tests.
  void add_table(Table table);
  void add_foreign_key(ForeignKey key);
  void add_procedure(Procedure procedure);

 private:
  std::map<std::string, Table> tables_;
  std::vector<ForeignKey> foreign_keys_;
  std::multimap<std::string, Procedure> procedures_;
};

// "name" with embedded quotes doubled: the one way names enter SQL text.
std::string quote_ident(const std::string& name);

}  // namespace hosted
