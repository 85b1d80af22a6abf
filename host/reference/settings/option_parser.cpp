#include "host/reference/settings/option_parser.h"

namespace kalvenor::host {

std::string_view OptionName(std::string_view argument) { return argument.substr(0, argument.find('=')); }

std::string ReadOptionValue(const std::vector<std::string>& args, size_t* i, const OptionSpec* spec,
                            std::string* value) {
  const std::string& arg = args[*i];
  if (spec == nullptr) {
    // Only the name is shown, so that a mistyped secret is not echoed.
    return arg.rfind("-", 0) == 0 ? "unknown option " + std::string(OptionName(arg))
                                  : "unexpected argument (options begin with --)";
  }
  if (spec->refusal != nullptr) return spec->refusal;
  const size_t equals = arg.find('=');
  if (spec->value_name == nullptr) {
    if (equals != std::string::npos) return std::string(spec->name) + " takes no value";
    value->clear();
    return std::string();
  }
  if (equals != std::string::npos) {
    *value = arg.substr(equals + 1);
  } else if (*i + 1 < args.size()) {
    *value = args[++*i];
  } else {
    return std::string(spec->name) + " needs a value " + spec->value_name;
  }
  // An empty value is never "off": a script's unset variable ("--db $DB")
  // must not turn the store, the log or the credentials silently away.
  if (value->empty()) {
    return std::string(spec->name) + " needs a value " + spec->value_name + ", not an empty one" +
           (spec->required ? " (it is required)" : " (leave the option out for its default)");
  }
  return std::string();
}

std::string UsageLine(const OptionSpec& spec, size_t column) {
  std::string left = std::string("  ") + spec.name;
  if (spec.value_name != nullptr) left += std::string(" ") + spec.value_name;
  left.resize(left.size() < column ? column : left.size() + 1, ' ');
  return left + spec.help + (spec.required ? " (required)" : "") + "\n";
}

}  // namespace kalvenor::host
