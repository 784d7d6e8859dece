#include "platform/engine/user_agent.h"

#include <cstring>
#include <vector>

namespace jrn::engine {

namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// ctext without the parentheses and the backslash, which are handled apart.
bool IsCommentChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return c == ' ' || c == '\t' || (u >= 0x21 && u <= 0x7E && c != '(' && c != ')' && c != '\\');
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A word outside comments: its '/'-separated tokens, the last two as
// product and version, the earlier ones as products of their own.
std::string ProductsOf(const std::string& word) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : word + '/') {
    if (c == '/') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else if (IsTokenChar(c)) {
      token += c;
    }
  }
  std::string out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += (i + 1 == tokens.size() && tokens.size() >= 2) ? '/' : ' ';
    out += tokens[i];
  }
  return out;
}

// The comment starting at agent[*pos] == '(' (nested ones and quoted pairs
// kept), closed at the end when the agent leaves it open.
std::string CommentAt(const std::string& agent, size_t* pos) {
  std::string out = "(";
  int depth = 1;
  size_t i = *pos + 1;
  for (; i < agent.size() && depth > 0; ++i) {
    const char c = agent[i];
    if (c == '(') {
      ++depth;
      out += c;
    } else if (c == ')') {
      --depth;
      out += c;
    } else if (c == '\\') {
      const unsigned char next = i + 1 < agent.size() ? agent[i + 1] : 0;
      if (next == ' ' || next == '\t' || (next >= 0x21 && next <= 0x7E)) {
        out += c;
        out += agent[++i];
      }
    } else if (IsCommentChar(c)) {
      out += (c == '\t') ? ' ' : c;
    }
  }
  out.append(depth, ')');
  *pos = i;
  return out;
}

}  // namespace

std::string UserAgentHeaderValue(const std::string& agent) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < agent.size()) {
    const char c = agent[i];
    if (IsSpace(c) || c == ')') {
      ++i;
    } else if (c == '(') {
      parts.push_back(CommentAt(agent, &i));
    } else {
      const size_t start = i;
      while (i < agent.size() && !IsSpace(agent[i]) && agent[i] != '(' && agent[i] != ')') ++i;
      std::string products = ProductsOf(agent.substr(start, i - start));
      if (!products.empty()) parts.push_back(std::move(products));
    }
  }
  // The header starts with a product; leading comments have none to follow.
  while (!parts.empty() && parts.front()[0] == '(') parts.erase(parts.begin());
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

std::string AppVersionOf(const std::string& agent) {
  constexpr char kPrefix[] = "Mozilla/";
  return agent.rfind(kPrefix, 0) == 0 ? agent.substr(sizeof(kPrefix) - 1) : agent;
}

}  // namespace jrn::engine
