/*
 * Works out from the parsed usage text which words and options may follow each command path, then
 * prints that as bash associative arrays plus one function that looks them up. CompletionTable
 * walks an entry's tokens from left to right and files each one under the path of literal words
 * passed so far. BashCompletion only prints the result around a fixed function body. The path is
 * the key on both sides: words joined by single blanks, with a root sign put in front for bash, so
 * pathKey and the script's own path loop must build it alike.
 */
#include "BashCompletion.h"

#include <cctype>
#include <vector>

namespace pyralo::usage {

namespace {

// Brackets are dropped wherever they stand, so an optional "[--json]" is handled like a plain
// "--json". A token made only of brackets becomes empty, and entryTokens leaves it out.
std::string withoutBrackets(const std::string& token) {
    std::string out;
    for (const char c : token)
        if (c != '[' && c != ']')
            out += c;
    return out;
}

bool isOption(const std::string& word) {
    return word.starts_with("--") && word.size() > 2;
}

// A word typed as it stands: lower case, digits and '-' (not a placeholder such as FILE).
bool isLiteral(const std::string& word) {
    // The cast matters: the character functions are undefined for negative char values. Asking for
    // a letter in front keeps "--json" from passing as a literal.
    if (word.empty() || !std::islower(static_cast<unsigned char>(word.front())))
        return false;
    for (const char c : word)
        if (!std::islower(static_cast<unsigned char>(c)) &&
            !std::isdigit(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// "get|set" gives "get" and "set"; a token without a bar gives itself, so the result is never
// empty. Two bars in a row give an empty part, which isLiteral turns down.
std::vector<std::string> alternatives(const std::string& token) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t bar = token.find('|', at);
        out.push_back(token.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            return out;
        at = bar + 1;
    }
}

// The synopsis lines of an entry run into one token list, so a path can go on across a line break.
std::vector<std::string> entryTokens(const TUsageEntry& entry) {
    std::vector<std::string> tokens;
    for (const std::string& line : entry.Synopsis)
        for (const std::string& word : SynopsisWords(line))
            if (const std::string token = withoutBrackets(word); !token.empty())
                tokens.push_back(token);
    return tokens;
}

std::string joined(const std::set<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// A bash word in single quotes.
std::string quoted(const std::string& text) {
    // Single quotes cannot be escaped inside a single-quoted bash word, so each one closes the
    // word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// bash takes no empty key: the paths are written from a root "@" ("@ clock set").
std::string pathKey(const std::string& path) {
    return quoted(path.empty() ? "@" : "@ " + path);
}

// "pyralo2-cli" becomes "_pyralo2_cli", which can also serve as the start of the array names.
std::string functionName(const std::string& program) {
    std::string name = "_";
    for (const char c : program)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

} // namespace

TCompletionTable CompletionTable(const TUsageText& usage) {
    TCompletionTable table;
    // Indexing creates the key with an empty set. The root needs one in both maps even when
    // nothing is filed under it.
    table.Words[""];
    table.Options[""];
    for (const TUsageSection& section : usage.Sections) {
        const bool options = section.Title == "options";
        for (const TUsageEntry& entry : section.Entries) {
            const std::vector<std::string> tokens = entryTokens(entry);
            if (tokens.empty())
                continue;
            // Entries under "options" start with an option instead, and their options land on the
            // root path.
            if (!options && !isLiteral(tokens.front()))
                throw EUsageLayout("usage text: the entry \"" + entry.Synopsis.front() +
                                   "\" does not start with a command word");
            std::string path;
            for (size_t i = 0; i < tokens.size(); ++i) {
                const std::string& token = tokens[i];
                if (isOption(token)) {
                    table.Options[path].insert(token);
                    // In "--out FILE" the next token is neither an option nor a literal, so --out
                    // takes a value and FILE is skipped. A choice such as "on|off" counts as a
                    // value too, because the bar keeps it from being literal. Valued is not kept
                    // per path: an option marked here takes a value everywhere.
                    if (i + 1 < tokens.size() && !isOption(tokens[i + 1]) &&
                        !isLiteral(tokens[i + 1])) {
                        table.Valued.insert(token);
                        ++i;
                    }
                    continue;
                }
                const std::vector<std::string> words = alternatives(token);
                for (const std::string& word : words)
                    if (isLiteral(word))
                        table.Words[path].insert(word);
                // One literal word leads on to its own path (a command and its
                // sub-command); a choice or a value ends it.
                if (words.size() == 1 && isLiteral(token)) {
                    // Further plain words are a description run into the synopsis.
                    if (i >= 2)
                        throw EUsageLayout("usage text: \"" + token + "\" in the entry \"" +
                                           entry.Synopsis.front() +
                                           "\" reads as a third command word; put two blanks "
                                           "before a description");
                    // "clock set" takes path from "" to "clock" and then to "clock set". The empty
                    // entries matter, since the script follows a path only while its key exists.
                    path += (path.empty() ? "" : " ") + token;
                    table.Words[path];
                    table.Options[path];
                } else if (words.size() > 1) {
                    // Each literal choice gets its own key, but path stays where it was, so later
                    // tokens of this entry are filed under the path before the choice.
                    for (const std::string& word : words)
                        if (isLiteral(word)) {
                            table.Words[path + " " + word];
                            table.Options[path + " " + word];
                        }
                }
            }
        }
    }
    return table;
}

std::string BashCompletion(const TCompletionTable& table, const std::string& program) {
    const std::string function = functionName(program);
    std::string out;
    out += "# bash completion for " + program + "; made from its usage text (" + program +
           " --help) when the program is built.\n";
    // The -g keeps the arrays global even when the script is sourced from inside a function.
    out += "declare -gA " + function + "_words=(\n";
    for (const auto& [path, words] : table.Words)
        out += "    [" + pathKey(path) + "]=" + quoted(joined(words)) + "\n";
    out += ")\n";
    out += "declare -gA " + function + "_options=(\n";
    for (const auto& [path, options] : table.Options)
        out += "    [" + pathKey(path) + "]=" + quoted(joined(options)) + "\n";
    out += ")\n";
    // The blanks at both ends let the script match whole words: it looks for " --out " and does
    // not stop at a longer option that begins the same way.
    out += function + "_valued=" + quoted(" " + joined(table.Valued) + " ") + "\n\n";
    out += function + "() {\n";
    // The raw string leaves bash's quotes, dollars and backslashes as they are. FUNCTION stands
    // for the function's name until the loop at the end.
    out += R"(    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # The value of an option: a file, a device, a host or a name.
    [[ $FUNCTION_valued == *" $prev "* ]] && return 0
    # The words typed so far, less options and their values.
    local words=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ $FUNCTION_valued == *" ${COMP_WORDS[i]} "* ]]; then
            ((i++))
        elif [[ ${COMP_WORDS[i]} != -* ]]; then
            words+=("${COMP_WORDS[i]}")
        fi
    done
    # The longest path of literal words typed so far (a value after it ends it).
    local path=@ next w
    for w in "${words[@]}"; do
        next="$path $w"
        [[ -n ${FUNCTION_words[$next]+set} ]] || break
        path=$next
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${FUNCTION_options[$path]}" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "${FUNCTION_words[$path]}" -- "$cur"))
    fi
    return 0
}
)";
    // When COMPREPLY stays empty, as after an option that takes a value, these two settings hand
    // over to the completion built into bash and readline.
    out += "complete -o default -o bashdefault -F " + function + " " + program + "\n";
    size_t at;
    // Each search starts again from the top of the script, so the loop ends only if the new name
    // does not itself contain FUNCTION.
    while ((at = out.find("FUNCTION")) != std::string::npos)
        out.replace(at, 8, function);
    return out;
}

} // namespace pyralo::usage
