/*
 * Exercises the SQL builders without a database: a small hand-built catalogue goes in, and the
 * tests look at the statement text, the bound parameters or the code of the ApiError thrown. Table
 * reads get a query string parsed by parse_query_string or a ready parameter list; procedure calls
 * get a JSON value. Refusals run through code_of, which turns the outcome into a string to
 * compare. The expectations match fragments of SQL rather than whole statements, so unrelated
 * wording may change.
 */
#include "rest_query.h"

#include <gtest/gtest.h>

#include "api_error.h"
#include "rest_rpc.h"

namespace hosted {
namespace {

// menus -> categories twice (two foreign keys), menus <- statuses once.
Catalogue fixture() {
  // The shape matters to the cases below: an embed of categories in menus is ambiguous without a
  // hint, and menus and statuses refer to each other through one key, so embeds can alternate
  // between them to whatever depth.
  Catalogue c;
  c.add_table({"menus", {{"id", "text", "text"}, {"price", "integer", "int4"}, {"category_id", "text", "text"},
                         {"second_category_id", "text", "text"}}, {"id"}});
  c.add_table({"categories", {{"id", "text", "text"}, {"name", "text", "text"}}, {"id"}});
  c.add_table({"statuses", {{"menu_id", "text", "text"}, {"store_id", "uuid", "uuid"}}, {"menu_id", "store_id"}});
  c.add_foreign_key({"menus_category_id_fkey", "menus", {"category_id"}, "categories", {"id"}});
  c.add_foreign_key({"menus_second_category_id_fkey", "menus", {"second_category_id"}, "categories", {"id"}});
  c.add_foreign_key({"statuses_menu_id_fkey", "statuses", {"menu_id"}, "menus", {"id"}});
  c.add_procedure({"pair", {{"p_token", "text", false}, {"p_kind", "text", true}}, "jsonb", false, false});
  return c;
}

// "none" stands for a run that threw nothing. Exceptions other than ApiError pass through and fail
// the test.
std::string code_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ApiError& e) {
    return e.code;
  }
  return "none";
}

TEST(RestQuery, ValuesTravelAsParametersAndNamesQuoted) {
  auto sql = build_read(fixture(), {"menus", parse_query_string(
                                                 "select=id,cat:categories!menus_category_id_fkey(name),statuses(store_id)"
                                                 "&statuses.store_id=eq.5b1c0de0-0000-4000-8000-000000000001"
                                                 "&or=(price.lt.3000,id.in.(%22a%2Cb%22,c))&order=price.desc.nullslast")});
  // The order fixes the numbering: the embed's filter takes $1, so the price becomes $2 and the
  // list $3. The quoted comma in "a,b" does not split it, so the list has two elements and travels
  // as one array literal.
  EXPECT_EQ(sql.params, (std::vector<Param>{"5b1c0de0-0000-4000-8000-000000000001", "3000", R"({"a,b","c"})"}));
  EXPECT_NE(sql.sql.find(R"("price" < $2::integer)"), std::string::npos) << sql.sql;
  EXPECT_NE(sql.sql.find(R"("id" = any($3::text[]))"), std::string::npos) << sql.sql;
  EXPECT_NE(sql.sql.find(R"(as "cat")"), std::string::npos) << sql.sql;
  EXPECT_NE(sql.sql.find(R"(desc nulls last)"), std::string::npos) << sql.sql;
  // The value may appear in the parameters but nowhere in the statement text.
  EXPECT_EQ(sql.sql.find("5b1c0de0"), std::string::npos);
}

TEST(RestQuery, RefusesWhatItCannotAnswerSafely) {
  const auto cat = fixture();
  struct Case {
    const char* query;
    const char* table;
    const char* code;
  };
  // Fields run query, table, code, while ReadRequest takes the table first. The filter on
  // statuses.store_id fails because its select embeds no statuses, and "price=eq" because no value
  // follows the operator.
  const Case cases[] = {
      {"select=id,categories(name)", "menus", "PGRST201"},  // two keys, no hint
      {"select=id,statuses!nope(store_id)", "menus", "PGRST200"},
      {"select=id\"x", "menus", "PGRST100"},
      {"select=id,nope", "menus", "42703"},
      {"id=like.a%25", "menus", "PGRST100"},
      {"price=eq", "menus", "PGRST100"},
      {"limit=-1", "menus", "PGRST100"},
      {"statuses.store_id=eq.1", "menus", "PGRST108"},
      {"select=id", "nope", "PGRST205"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(code_of([&] { build_read(cat, {c.table, parse_query_string(c.query)}); }), c.code) << c.query;
}

// statuses -> menus -> statuses ... nests as deep as asked; each inner embed
// repeats its subquery in the filter, doubling the statement per level.
std::string inner_chain(int depth) {
  // Depth 3 gives "statuses!inner(menus!inner(statuses!inner(*)))". Even levels name statuses, so
  // the chain has to be read from menus.
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "statuses!inner(" : "menus!inner(";
    close += ")";
  }
  return open + "*" + close;
}

TEST(RestQuery, BoundsEmbeddingDepthAndTheStatement) {
  const auto cat = fixture();
  auto read = [&](const std::string& select) { build_read(cat, {"menus", {{"select", select}}}); };
  EXPECT_EQ(code_of([&] { read("id," + inner_chain(kMaxEmbedDepth)); }), "none");
  // Five is the first depth past the bound; 16 lies far beyond it.
  for (int depth : {kMaxEmbedDepth + 1, 16})
    EXPECT_EQ(code_of([&] { read("id," + inner_chain(depth)); }), "PGRST100") << depth;
  // As wide as a request line allows, each embed as deep as allowed.
  std::string wide = "id";
  while (wide.size() < 7000) wide += "," + inner_chain(kMaxEmbedDepth);
  // A chain of four levels with its comma is 60 characters, so the loop stops at 117 chains and
  // 7022 characters. Each chain has the permitted depth, so depth is not what refuses this
  // request.
  EXPECT_EQ(code_of([&] { read(wide); }), "PGRST100");
  const auto largest = build_read(cat, {"menus", {{"select", "id," + inner_chain(kMaxEmbedDepth)}}});
  EXPECT_LE(largest.sql.size(), kMaxReadStatementBytes);
}

TEST(RestRpc, ChoosesTheProcedureByArgumentNames) {
  const auto cat = fixture();
  // p_kind has a default and may be left out; p_token has none, so a call without it finds no
  // procedure. An unknown name such as p_other also rules the procedure out.
  EXPECT_EQ(code_of([&] { build_rpc(cat, "pair", {{"p_token", "x"}}); }), "none");
  EXPECT_EQ(code_of([&] { build_rpc(cat, "pair", {{"p_token", "x"}, {"p_kind", "pos"}}); }), "none");
  EXPECT_EQ(code_of([&] { build_rpc(cat, "pair", {{"p_kind", "pos"}}); }), "PGRST202");
  EXPECT_EQ(code_of([&] { build_rpc(cat, "pair", {{"p_token", "x"}, {"p_other", 1}}); }), "PGRST202");
  EXPECT_EQ(code_of([&] { build_rpc(cat, "missing", nlohmann::json::object()); }), "PGRST202");
  EXPECT_EQ(code_of([&] { build_rpc(cat, "pair", nlohmann::json::array()); }), "PGRST102");
  auto call = build_rpc(cat, "pair", {{"p_token", "x'); drop table menus; --"}});
  // The whole argument object is one parameter, however many names it holds.
  EXPECT_EQ(call.params.size(), 1u);
  EXPECT_EQ(call.sql.find("drop"), std::string::npos);
}

}  // namespace
}  // namespace hosted
