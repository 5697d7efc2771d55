/*
 * Translates the program's Jet SQL into SQL for SQLite, MySQL or a generic engine. lex splits the
 * text into tokens that keep their source positions, and nest folds each parenthesised group into
 * one node. process rewrites each level, innermost first, and render joins the tokens back,
 * requoting strings and names for the dialect. Space tokens are kept, so the output keeps the
 * source's spacing. selectShape cuts a SELECT into its clauses from the unrewritten tokens, and
 * textOutputs names the select items computed as text. isPlainName checks identifiers, and
 * withMarksReplaced fills "?" marks outside quotes.
 */
#include "data/SqlTranslator.h"

#include "common/DateText.h"

#include <QHash>
#include <QSet>
#include <vector>

namespace {

using Dialect = SqlTranslator::Dialect;

// Raw is text already in the engine's form; rendering copies it unchanged, and later passes do not
// look into it.
enum class Kind { Space, Word, Number, String, Name, Date, Op, Param, LParen, RParen, Comma, Dot, Semi, Raw };

struct Node
{
    Kind kind = Kind::Raw;
    QString text; // Word/Number/Op/Raw: as written; String: the unquoted content; Name: without brackets
    int pos = 0;  // where the token starts in the source
    bool textish = false;   // a Raw produced from a function that returns text
    bool closed = false;    // a group whose ")" was found
    std::vector<Node> kids; // LParen: the group's content
};

// ---- lexer -------------------------------------------------------------------------------------------

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c)
{
    // "$" may follow the first character, so Format$ lexes as a single word; a word cannot start
    // with "$".
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Each character ends up in exactly one token. Strings keep only their unquoted content and names
// drop their brackets, so render must add both back.
std::vector<Node> lex(const QString& s)
{
    std::vector<Node> out;
    const int n = int(s.size());
    int i = 0;
    auto push = [&out](Kind k, QString text, int pos) {
        Node node;
        node.kind = k;
        node.text = std::move(text);
        node.pos = pos;
        out.push_back(std::move(node));
    };
    while (i < n) {
        const QChar c = s.at(i);
        const int start = i;
        if (c.isSpace()) {
            while (i < n && s.at(i).isSpace())
                ++i;
            push(Kind::Space, s.mid(start, i - start), start);
        } else if (c == u'\'' || c == u'"') {
            QString content;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s.at(i) == c) {
                    if (i + 1 < n && s.at(i + 1) == c) {
                        content += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                content += s.at(i++);
            }
            if (closed)
                push(Kind::String, content, start);
            else
                push(Kind::Raw, s.mid(start), start); // unterminated: leave it for the engine to refuse
        } else if (c == u'[') {
            // A bracketed name has no escape; the first "]" ends it. Without any "]" the rest of
            // the input becomes one Raw token.
            const int end = int(s.indexOf(u']', i + 1));
            if (end < 0) {
                push(Kind::Raw, s.mid(start), start);
                i = n;
            } else {
                push(Kind::Name, s.mid(i + 1, end - i - 1), start);
                i = end + 1;
            }
        } else if (c == u'#') {
            const int end = int(s.indexOf(u'#', i + 1));
            if (end < 0) {
                // A "#" with no second "#" after it is kept as an operator.
                push(Kind::Op, QStringLiteral("#"), start);
                ++i;
            } else {
                push(Kind::Date, s.mid(i + 1, end - i - 1), start);
                i = end + 1;
            }
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s.at(i + 1).isDigit())) {
            while (i < n && s.at(i).isDigit())
                ++i;
            if (i < n && s.at(i) == u'.') {
                ++i;
                while (i < n && s.at(i).isDigit())
                    ++i;
            }
            if (i < n && (s.at(i) == u'e' || s.at(i) == u'E')) {
                int j = i + 1;
                if (j < n && (s.at(j) == u'+' || s.at(j) == u'-'))
                    ++j;
                if (j < n && s.at(j).isDigit()) {
                    i = j;
                    while (i < n && s.at(i).isDigit())
                        ++i;
                }
            }
            push(Kind::Number, s.mid(start, i - start), start);
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s.at(i)))
                ++i;
            push(Kind::Word, s.mid(start, i - start), start);
        } else if (c == u'?') {
            push(Kind::Param, QStringLiteral("?"), start);
            ++i;
        } else if (c == u'(') {
            push(Kind::LParen, QStringLiteral("("), start);
            ++i;
        } else if (c == u')') {
            push(Kind::RParen, QStringLiteral(")"), start);
            ++i;
        } else if (c == u',') {
            push(Kind::Comma, QStringLiteral(","), start);
            ++i;
        } else if (c == u'.') {
            push(Kind::Dot, QStringLiteral("."), start);
            ++i;
        } else if (c == u';') {
            push(Kind::Semi, QStringLiteral(";"), start);
            ++i;
        } else {
            // These two-character operators are kept whole; any other character becomes a
            // one-character Op, such as "=", "+", "*" or "&".
            const QString two = s.mid(i, 2);
            if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=") ||
                two == QLatin1String("!=") || two == QLatin1String("||")) {
                push(Kind::Op, two, start);
                i += 2;
            } else {
                push(Kind::Op, QString(c), start);
                ++i;
            }
        }
    }
    return out;
}

// Nests the tokens by parentheses; a stray ")" stays a plain token.
std::vector<Node> nest(std::vector<Node> flat)
{
    // Holds one level per open group, the bottom one being the top level. openers holds the "("
    // tokens still waiting for their ")".
    std::vector<std::vector<Node>> stack(1);
    std::vector<Node> openers;
    for (Node& t : flat) {
        if (t.kind == Kind::LParen) {
            openers.push_back(std::move(t));
            stack.emplace_back();
        } else if (t.kind == Kind::RParen && !openers.empty()) {
            Node group = std::move(openers.back());
            openers.pop_back();
            group.kids = std::move(stack.back());
            // Only a group whose ")" was found gets closed set, so render adds ")" back only for
            // those.
            group.closed = true;
            stack.pop_back();
            stack.back().push_back(std::move(group));
        } else {
            stack.back().push_back(std::move(t));
        }
    }
    while (!openers.empty()) { // unclosed groups: keep them as written
        Node group = std::move(openers.back());
        openers.pop_back();
        group.kids = std::move(stack.back());
        stack.pop_back();
        stack.back().push_back(std::move(group));
    }
    return std::move(stack.front());
}

// ---- rendering ---------------------------------------------------------------------------------------

QString quoteText(const QString& s)
{
    // Strings written in double quotes come out in single quotes as well: "O'Brien" becomes
    // 'O''Brien'.
    QString out = s;
    out.replace(u'\'', QLatin1String("''"));
    return u'\'' + out + u'\'';
}

QString quoteName(const QString& name, Dialect d)
{
    // MySQL quotes names in backticks; every other dialect uses double quotes. Either way the
    // quote character inside the name is doubled.
    if (d == Dialect::MySQL) {
        QString n = name;
        n.replace(u'`', QLatin1String("``"));
        return u'`' + n + u'`';
    }
    QString n = name;
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
}

QString render(const std::vector<Node>& nodes, Dialect d);

QString render(const Node& node, Dialect d)
{
    switch (node.kind) {
    case Kind::String:
        return quoteText(node.text);
    case Kind::Name:
        return quoteName(node.text, d);
    case Kind::LParen:
        // A group renders its translated content, followed by ")" only if the source closed it.
        return u'(' + render(node.kids, d) + (node.closed ? QStringLiteral(")") : QString());
    default:
        return node.text;
    }
}

QString render(const std::vector<Node>& nodes, Dialect d)
{
    QString out;
    for (const Node& n : nodes)
        out += render(n, d);
    return out;
}

QString renderTrimmed(const std::vector<Node>& nodes, Dialect d)
{
    return render(nodes, d).trimmed();
}

Node raw(const QString& text, int pos, bool textish = false)
{
    Node n;
    n.kind = Kind::Raw;
    n.text = text;
    n.pos = pos;
    n.textish = textish;
    return n;
}

// ---- helpers on one level ----------------------------------------------------------------------------

bool isWord(const Node& n, const char* word)
{
    return n.kind == Kind::Word && n.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

int nextSolid(const std::vector<Node>& v, int i)
{
    for (int j = i + 1; j < int(v.size()); ++j) {
        if (v[j].kind != Kind::Space)
            return j;
    }
    return -1;
}

int prevSolid(const std::vector<Node>& v, int i)
{
    for (int j = i - 1; j >= 0; --j) {
        if (v[j].kind != Kind::Space)
            return j;
    }
    return -1;
}

// Splits a group's content at its top-level commas.
std::vector<std::vector<Node>> splitArgs(const std::vector<Node>& kids)
{
    // Commas inside nested groups sit in those groups' kids, so only this level's commas split
    // arguments. "(a,)" gives two arguments, the second empty.
    std::vector<std::vector<Node>> args(1);
    for (const Node& n : kids) {
        if (n.kind == Kind::Comma)
            args.emplace_back();
        else
            args.back().push_back(n);
    }
    if (args.size() == 1 && prevSolid(args[0], int(args[0].size())) < 0)
        args.clear(); // "()": no argument
    return args;
}

const QSet<QString>& textFunctions()
{
    // Looked up in lower case with any "$" removed, so Format$ and FORMAT both count.
    static const QSet<QString> names{
        QStringLiteral("str"),      QStringLiteral("format"),    QStringLiteral("left"),
        QStringLiteral("right"),    QStringLiteral("mid"),       QStringLiteral("trim"),
        QStringLiteral("ltrim"),    QStringLiteral("rtrim"),     QStringLiteral("ucase"),
        QStringLiteral("lcase"),    QStringLiteral("cstr"),      QStringLiteral("chr"),
        QStringLiteral("jet_left"), QStringLiteral("jet_right"), QStringLiteral("upper"),
        QStringLiteral("lower"),    QStringLiteral("space"),     QStringLiteral("concat")};
    return names;
}

// Columns of the main database that hold text; a "+" next to one of them joins texts.
const QSet<QString>& textColumns()
{
    static const QSet<QString> names{
        QStringLiteral("firstname"),   QStringLiteral("lastname"),    QStringLiteral("name"),
        QStringLiteral("description"), QStringLiteral("notes"),       QStringLiteral("department"),
        QStringLiteral("dept"),        QStringLiteral("title"),       QStringLiteral("username"),
        QStringLiteral("companyname"), QStringLiteral("address1"),    QStringLiteral("address2"),
        QStringLiteral("city"),        QStringLiteral("state"),       QStringLiteral("zip"),
        QStringLiteral("email"),       QStringLiteral("ext"),         QStringLiteral("ponumber"),
        QStringLiteral("release"),     QStringLiteral("fixrelease"),  QStringLiteral("reportedrelease"),
        QStringLiteral("comments"),    QStringLiteral("phonenumber"), QStringLiteral("computername"),
        QStringLiteral("userid"),      QStringLiteral("jobtitle"),    QStringLiteral("phone"),
        QStringLiteral("version"),     QStringLiteral("programname")};
    return names;
}

// Keywords that end an operand of "+" / "&".
const QSet<QString>& boundaryWords()
{
    // A Word ends an operand run only when it is in this list, compared in lower case.
    static const QSet<QString> words{
        QStringLiteral("select"), QStringLiteral("from"),    QStringLiteral("where"),
        QStringLiteral("and"),    QStringLiteral("or"),      QStringLiteral("not"),
        QStringLiteral("as"),     QStringLiteral("on"),      QStringLiteral("order"),
        QStringLiteral("by"),     QStringLiteral("group"),   QStringLiteral("having"),
        QStringLiteral("like"),   QStringLiteral("between"), QStringLiteral("is"),
        QStringLiteral("in"),     QStringLiteral("when"),    QStringLiteral("then"),
        QStringLiteral("else"),   QStringLiteral("end"),     QStringLiteral("case"),
        QStringLiteral("set"),    QStringLiteral("values"),  QStringLiteral("distinct"),
        QStringLiteral("top"),    QStringLiteral("join"),    QStringLiteral("left"),
        QStringLiteral("right"),  QStringLiteral("inner"),   QStringLiteral("outer"),
        QStringLiteral("union"),  QStringLiteral("into"),    QStringLiteral("update"),
        QStringLiteral("delete"), QStringLiteral("insert"),  QStringLiteral("asc"),
        QStringLiteral("desc"),   QStringLiteral("limit"),   QStringLiteral("mod"),
        QStringLiteral("escape"), QStringLiteral("all"),     QStringLiteral("collate")};
    return words;
}

bool isBoundary(const std::vector<Node>& v, int i)
{
    const Node& n = v[i];
    switch (n.kind) {
    case Kind::Comma:
    case Kind::Semi:
    case Kind::RParen:
        return true;
    case Kind::Op:
        // Any operator other than "+" and "&" ends a run, so "a = b + c" is split at "=" and only
        // "b + c" is considered for joining.
        return n.text != QLatin1String("+") && n.text != QLatin1String("&");
    case Kind::Word: {
        if (!boundaryWords().contains(n.text.toLower()))
            return false;
        // Left(...) and Right(...) are functions, not join words
        const int nx = nextSolid(v, i);
        // Left and Right followed by "(" are function calls, not join words, so they stay inside
        // the operand.
        return !(nx >= 0 && v[nx].kind == Kind::LParen && (isWord(n, "left") || isWord(n, "right")));
    }
    default:
        return false;
    }
}

bool operandIsText(const std::vector<Node>& v, const std::vector<int>& idx)
{
    if (idx.empty())
        return false;
    const Node& first = v[idx.front()];
    if (idx.size() == 1 && first.kind == Kind::String)
        return true;
    if (idx.size() == 1 && first.kind == Kind::Raw && first.textish)
        return true;
    if (idx.size() == 2 && first.kind == Kind::Word && v[idx[1]].kind == Kind::LParen)
        return textFunctions().contains(first.text.toLower().remove(u'$'));
    // name or table.name
    for (size_t k = 0; k < idx.size(); ++k) {
        const Kind kind = v[idx[k]].kind;
        const bool wantName = k % 2 == 0;
        if (wantName && kind != Kind::Word && kind != Kind::Name)
            return false;
        if (!wantName && kind != Kind::Dot)
            return false;
    }
    // A name/dot sequence of even length ends on a dot, so it is not a name.
    if (idx.size() % 2 == 0)
        return false;
    return textColumns().contains(v[idx.back()].text.toLower());
}

// Rewrites the runs "a + b & c ..." of one level that join texts.
void rewriteJoins(std::vector<Node>& v, Dialect d)
{
    std::vector<Node> out;
    int i = 0;
    const int n = int(v.size());
    while (i < n) {
        if (v[i].kind == Kind::Space || isBoundary(v, i)) {
            out.push_back(v[i]);
            ++i;
            continue;
        }
        // a run of non-boundary nodes
        int j = i;
        std::vector<std::vector<int>> operands(1);
        std::vector<bool> amp; // per operator: true for "&"
        int lastSolid = i;
        while (j < n && (v[j].kind == Kind::Space || !isBoundary(v, j))) {
            if (v[j].kind != Kind::Space) {
                lastSolid = j;
                if (v[j].kind == Kind::Op) {
                    amp.push_back(v[j].text == QLatin1String("&"));
                    operands.emplace_back();
                } else {
                    operands.back().push_back(j);
                }
            }
            ++j;
        }
        bool joinsText = false;
        // The run needs at least one operator and no empty operand: a leading "+", or "a + + b",
        // leaves it as written.
        bool complete = !amp.empty();
        for (const auto& op : operands) {
            if (op.empty())
                complete = false;
            if (operandIsText(v, op))
                joinsText = true;
        }
        for (bool a : amp) {
            if (a)
                joinsText = true;
        }
        // A run with only "+" and no text operand, such as Price + Tax, is an arithmetic sum and
        // is copied unchanged.
        if (!complete || !joinsText) {
            for (int k = i; k < j; ++k)
                out.push_back(v[k]);
            i = j;
            continue;
        }
        QStringList parts;
        for (size_t k = 0; k < operands.size(); ++k) {
            std::vector<Node> opNodes;
            // Each operand is copied from its first to its last solid node, with the spaces
            // between them.
            for (int x = operands[k].front(); x <= operands[k].back(); ++x)
                opNodes.push_back(v[x]);
            QString text = renderTrimmed(opNodes, d);
            // "&" treats Null as an empty text
            const bool nullSafe = (k > 0 && amp[k - 1]) || (k < amp.size() && amp[k]);
            if (nullSafe)
                text = (d == Dialect::Generic ? QStringLiteral("COALESCE(") : QStringLiteral("IFNULL(")) +
                       text + QStringLiteral(",'')");
            parts << text;
        }
        const QString joined = d == Dialect::MySQL
                                   ? QStringLiteral("CONCAT(") + parts.join(QStringLiteral(", ")) + u')'
                                   : u'(' + parts.join(QStringLiteral(" || ")) + u')';
        // Marked as text so that textOutputs counts the item as computed text.
        out.push_back(raw(joined, v[i].pos, true));
        for (int k = lastSolid + 1; k < j; ++k) // keep the blanks after the run
            out.push_back(v[k]);
        i = j;
    }
    v = std::move(out);
}

QString mysqlDateFormat(const QString& jet)
{
    QString out;
    const QString f = jet;
    const int n = int(f.size());
    bool afterHour = false;
    const bool ampm = f.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
    for (int i = 0; i < n;) {
        auto run = [&](QChar c) {
            int j = i;
            while (j < n && f.at(j).toLower() == c)
                ++j;
            return j - i;
        };
        const QChar c = f.at(i).toLower();
        if (f.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            out += QLatin1String("%p");
            i += 5;
        } else if (c == u'y') {
            const int r = run(c);
            out += r >= 3 ? QLatin1String("%Y") : QLatin1String("%y");
            i += r;
        } else if (c == u'm') {
            const int r = run(c);
            // An m run means minutes when it comes right after an hour (only ":" between) or when
            // a ":" follows it, as in "mm:ss"; otherwise it is the month.
            const bool minutes = afterHour || f.mid(i + r).trimmed().startsWith(u':');
            out += minutes ? QLatin1String("%i") : (r >= 2 ? QLatin1String("%m") : QLatin1String("%c"));
            afterHour = false;
            i += r;
        } else if (c == u'd') {
            const int r = run(c);
            out += r >= 2 ? QLatin1String("%d") : QLatin1String("%e");
            i += r;
        } else if (c == u'h') {
            const int r = run(c);
            // Whether "AM/PM" appears anywhere in the pattern decides between 12-hour (%h, %l) and
            // 24-hour (%H, %k) codes.
            out += ampm ? (r >= 2 ? QLatin1String("%h") : QLatin1String("%l"))
                        : (r >= 2 ? QLatin1String("%H") : QLatin1String("%k"));
            afterHour = true;
            i += r;
        } else if (c == u'n') {
            out += QLatin1String("%i");
            i += run(c);
        } else if (c == u's') {
            out += QLatin1String("%S");
            i += run(c);
        } else {
            // A literal "%" is doubled. Any other character clears afterHour, except ":", so the
            // minutes in "hh:mm" are still recognised.
            if (f.at(i) == u'%')
                out += QLatin1String("%%");
            else if (f.at(i) != u':')
                afterHour = false, out += f.at(i);
            else
                out += f.at(i);
            ++i;
        }
    }
    return out;
}

// Jet functions the engine lacks. Returns true and sets `out` when the call was rewritten.
bool rewriteFunction(const QString& name, const Node& group, Dialect d, int pos, Node& out)
{
    const QString lname = name.toLower();
    const auto args = splitArgs(group.kids);
    QStringList a;
    for (const auto& arg : args)
        a << renderTrimmed(arg, d);
    auto make = [&](const QString& text, bool textish) {
        out = raw(text, pos, textish);
        return true;
    };
    // IsNull(x) becomes (x IS NULL) in every dialect.
    if (lname == QLatin1String("isnull") && a.size() == 1)
        return make(u'(' + a[0] + QStringLiteral(" IS NULL)"), false);
    if (d == Dialect::SQLite) {
        // LEFT and RIGHT are join words to SQLite; the registered functions carry other names.
        if (lname == QLatin1String("left") || lname == QLatin1String("right"))
            return make(QStringLiteral("jet_") + lname + u'(' + a.join(u',') + u')', true);
        return false;
    }
    // The generic dialect gets only the IsNull rewrite.
    if (d != Dialect::MySQL)
        return false;
    if (lname == QLatin1String("str") && a.size() == 1)
        return make(QStringLiteral("CONCAT(IF((%1)<0,'',' '),(%1))").arg(a[0]), true);
    if (lname == QLatin1String("len") && a.size() == 1)
        return make(QStringLiteral("CHAR_LENGTH(%1)").arg(a[0]), false);
    if (lname == QLatin1String("mid") && (a.size() == 2 || a.size() == 3))
        return make(QStringLiteral("SUBSTRING(") + a.join(u',') + u')', true);
    if (lname == QLatin1String("nz") && (a.size() == 1 || a.size() == 2))
        return make(QStringLiteral("IFNULL(%1,%2)").arg(a[0], a.size() == 2 ? a[1] : QStringLiteral("''")),
                    false);
    if (lname == QLatin1String("iif") && a.size() == 3)
        return make(QStringLiteral("IF(") + a.join(u',') + u')', false);
    // Date() with no arguments becomes today's date as a datetime.
    if (lname == QLatin1String("date") && a.isEmpty())
        return make(QStringLiteral("CAST(CURDATE() AS DATETIME)"), false);
    if (lname == QLatin1String("cstr") && a.size() == 1)
        return make(QStringLiteral("CAST(%1 AS CHAR)").arg(a[0]), true);
    if ((lname == QLatin1String("clng") || lname == QLatin1String("cint")) && a.size() == 1)
        return make(QStringLiteral("CAST(ROUND(%1) AS SIGNED)").arg(a[0]), false);
    // Adding the argument to 0 makes MySQL read a text as a number.
    if (lname == QLatin1String("val") && a.size() == 1)
        return make(QStringLiteral("(0+%1)").arg(a[0]), false);
    if (lname == QLatin1String("format") && a.size() == 2 && args[1].size() >= 1) {
        // Only a string literal as the second argument is rewritten; Format(x, col) is left alone.
        const int k = nextSolid(args[1], -1);
        if (k >= 0 && args[1][k].kind == Kind::String) {
            const QString f = args[1][k].text;
            static const QSet<QString> named{QStringLiteral("general number"), QStringLiteral("standard"),
                                             QStringLiteral("fixed")};
            if (f.contains(u'#') || f.contains(u'0') || named.contains(f.toLower())) {
                const int dot = int(f.indexOf(u'.'));
                // Decimals are the characters after the first ".": "#,##0.00" gives 2. The named
                // formats contain no "." and so get 0.
                const int decimals = dot < 0 ? 0 : int(f.size()) - dot - 1;
                // A pattern with "," uses MySQL FORMAT with grouping, "#,##0.00" giving
                // FORMAT(x,2,'en_US'); a pattern without one, such as "0.0", gives CAST(ROUND(x,1)
                // AS CHAR).
                if (f.contains(u','))
                    return make(QStringLiteral("FORMAT(%1,%2,'en_US')").arg(a[0]).arg(decimals), true);
                return make(QStringLiteral("CAST(ROUND(%1,%2) AS CHAR)").arg(a[0]).arg(decimals), true);
            }
            // A pattern with no "#" or "0" that is not a named format is taken as a date pattern.
            return make(QStringLiteral("DATE_FORMAT(%1,%2)").arg(a[0], quoteText(mysqlDateFormat(f))), true);
        }
    }
    return false;
}

// One level: groups first, then the words and tokens, then the function calls, then the joins.
void process(std::vector<Node>& v, Dialect d)
{
    // Inner groups are processed first, so their calls, joins and TOP are final before this level
    // renders them as arguments.
    for (Node& n : v) {
        if (n.kind == Kind::LParen)
            process(n.kids, d);
    }
    QString limit;
    bool assigning = false; // inside UPDATE ... SET: "a = TRUE" writes -1
    for (int i = 0; i < int(v.size()); ++i) {
        Node& n = v[i];
        if (isWord(n, "set"))
            assigning = true;
        else if (isWord(n, "where") || isWord(n, "from") || isWord(n, "on") || isWord(n, "having"))
            assigning = false;
        if (n.kind == Kind::Date) {
            const QDateTime dt = DateText::parse(n.text);
            // A date literal becomes the quoted storage text. If DateText cannot parse it, it is
            // left as #...# for the engine to refuse.
            n = raw(dt.isValid() ? quoteText(DateText::toStorage(dt)) : u'#' + n.text + u'#', n.pos);
        } else if (n.kind == Kind::Word) {
            if (isWord(n, "distinctrow")) {
                n.text = QStringLiteral("DISTINCT");
            } else if (isWord(n, "delete")) {
                const int nx = nextSolid(v, i);
                // DELETE * becomes DELETE; the spaces and the "*" after DELETE are erased.
                if (nx >= 0 && v[nx].kind == Kind::Op && v[nx].text == QLatin1String("*"))
                    v.erase(v.begin() + i + 1, v.begin() + nx + 1);
            } else if (isWord(n, "true") || isWord(n, "false")) {
                const bool truth = isWord(n, "true");
                const int pv = prevSolid(v, i);
                // Outside SET, a comparison with TRUE or FALSE is turned into one against 0: x =
                // TRUE gives x <> 0, x <> TRUE gives x = 0, and x = FALSE gives x = 0.
                if (!assigning && pv >= 0 && v[pv].kind == Kind::Op &&
                    (v[pv].text == QLatin1String("=") || v[pv].text == QLatin1String("<>"))) {
                    // stored truth is -1, but anything not 0 reads as true
                    const bool equal = (v[pv].text == QLatin1String("=")) != truth;
                    v[pv].text = equal ? QStringLiteral("=") : QStringLiteral("<>");
                    n = raw(QStringLiteral("0"), n.pos);
                } else {
                    // Elsewhere, such as SET Done = TRUE, the literal becomes -1 or 0.
                    n = raw(truth ? QStringLiteral("-1") : QStringLiteral("0"), n.pos);
                }
            } else if (isWord(n, "like")) {
                const int nx = nextSolid(v, i);
                // Only a string literal right after LIKE has its wildcards mapped: 'Sm*' becomes
                // 'Sm%'.
                if (nx >= 0 && v[nx].kind == Kind::String) {
                    QString& p = v[nx].text;
                    p.replace(u'*', u'%');
                    p.replace(u'?', u'_');
                }
            } else if (isWord(n, "top")) {
                const int nx = nextSolid(v, i);
                const int pv = prevSolid(v, i);
                // TOP n is taken only right after SELECT, DISTINCT or DISTINCTROW. TOP, the number
                // and the spaces after it are erased, and the number becomes the level's LIMIT.
                if (nx >= 0 && v[nx].kind == Kind::Number && pv >= 0 &&
                    (isWord(v[pv], "select") || isWord(v[pv], "distinct") || isWord(v[pv], "distinctrow"))) {
                    limit = v[nx].text;
                    const int after = nextSolid(v, nx);
                    v.erase(v.begin() + i, v.begin() + (after < 0 ? int(v.size()) : after));
                    // Steps back because the erase moved the next node into index i.
                    --i;
                }
            } else if (d == Dialect::MySQL && (isWord(n, "release") || isWord(n, "terminated"))) {
                const int nx = nextSolid(v, i);
                // Release and Terminated not followed by "(" are quoted as names for MySQL.
                if (nx < 0 || v[nx].kind != Kind::LParen)
                    n = raw(quoteName(n.text, d), n.pos,
                            false); // column names that are reserved words to MySQL
            }
        }
    }
    // function calls
    for (int i = 0; i < int(v.size()); ++i) {
        if (v[i].kind != Kind::Word)
            continue;
        const int nx = nextSolid(v, i);
        if (nx < 0 || v[nx].kind != Kind::LParen)
            continue;
        const int pv = prevSolid(v, i);
        // A word after a dot is part of a qualified name, not a function.
        if (pv >= 0 && v[pv].kind == Kind::Dot)
            continue;
        if (v[i].text.endsWith(u'$'))
            v[i].text.chop(1); // Format$ and friends are the same functions
        Node replaced;
        if (rewriteFunction(v[i].text, v[nx], d, v[i].pos, replaced)) {
            v[i] = std::move(replaced);
            // Removes everything from after the word through the argument group, spaces included,
            // leaving the rewritten call in its place.
            v.erase(v.begin() + i + 1, v.begin() + nx + 1);
        }
    }
    // Joins run after the function rewrites, so a call turned into a textish Raw counts as a text
    // operand.
    rewriteJoins(v, d);
    if (!limit.isEmpty()) {
        int end = int(v.size());
        while (end > 0 && (v[end - 1].kind == Kind::Space || v[end - 1].kind == Kind::Semi))
            --end;
        // LIMIT goes before trailing spaces and semicolons: "SELECT TOP 5 * FROM t;" becomes
        // "SELECT * FROM t LIMIT 5;". Inside a group it is placed at the end of that group.
        v.insert(v.begin() + end, raw(QStringLiteral(" LIMIT ") + limit, 0));
    }
}

} // namespace

QString SqlTranslator::translate(const QString& jetSql, Dialect dialect)
{
    std::vector<Node> nodes = nest(lex(jetSql));
    process(nodes, dialect);
    return render(nodes, dialect);
}

SqlTranslator::SelectShape SqlTranslator::selectShape(const QString& jetSql)
{
    SelectShape shape;
    // Works on the untranslated tokens, and cuts each clause out of the source text by token
    // positions.
    const std::vector<Node> v = nest(lex(jetSql));
    const int first = nextSolid(v, -1);
    if (first < 0 || !isWord(v[first], "select"))
        return shape;
    shape.isSelect = true;
    int from = -1;
    bool plain = true;
    for (int i = first + 1; i < int(v.size()); ++i) {
        const Node& n = v[i];
        if (from < 0 && isWord(n, "from")) {
            from = i;
            continue;
        }
        // Only this level is examined; a JOIN or UNION inside parentheses is part of a group node
        // and does not clear plain.
        if (isWord(n, "distinct") || isWord(n, "distinctrow") || isWord(n, "top") || isWord(n, "group") ||
            isWord(n, "having") || isWord(n, "union") || isWord(n, "join"))
            plain = false;
        if (from >= 0 && n.kind == Kind::Comma) {
            // a comma after FROM and before WHERE/ORDER lists a second table
            bool clauseSeen = false;
            for (int k = from + 1; k < i; ++k) {
                if (isWord(v[k], "where") || isWord(v[k], "order"))
                    clauseSeen = true;
            }
            if (!clauseSeen)
                plain = false;
        }
    }
    if (from < 0)
        return shape;
    // Six is the length of "SELECT"; the select list is the text between it and FROM.
    shape.selectList = jetSql.mid(v[first].pos + 6, v[from].pos - v[first].pos - 6).trimmed();
    shape.fromTail = jetSql.mid(v[from].pos);
    int where = -1, order = -1, orderTerms = -1;
    for (int i = from + 1; i < int(v.size()); ++i) {
        // Only a WHERE that comes before ORDER BY is taken.
        if (where < 0 && order < 0 && isWord(v[i], "where")) {
            where = i;
        } else if (order < 0 && isWord(v[i], "order")) {
            const int by = nextSolid(v, i);
            // ORDER counts only when BY follows it.
            if (by >= 0 && isWord(v[by], "by")) {
                order = i;
                orderTerms = by;
            }
        }
    }
    // The FROM clause ends at WHERE, else at ORDER BY, else at the end of the text.
    const int clauseEnd = where >= 0 ? v[where].pos : order >= 0 ? v[order].pos : int(jetSql.size());
    shape.fromClause = jetSql.mid(v[from].pos, clauseEnd - v[from].pos).trimmed();
    auto trimmedEnd = [](QString text) {
        text = text.trimmed();
        while (text.endsWith(u';'))
            text = text.chopped(1).trimmed();
        return text;
    };
    if (where >= 0) {
        const int end = order >= 0 ? v[order].pos : int(jetSql.size());
        // Five is the length of "WHERE"; the condition runs to ORDER BY or to the end.
        shape.where = trimmedEnd(jetSql.mid(v[where].pos + 5, end - v[where].pos - 5));
    }
    if (orderTerms >= 0)
        shape.orderBy = trimmedEnd(jetSql.mid(v[orderTerms].pos + 2));
    int t = nextSolid(v, from);
    // When FROM is followed by something other than a name, such as a subquery group, the query is
    // not a single table.
    if (t < 0 || (v[t].kind != Kind::Word && v[t].kind != Kind::Name)) {
        shape.singleTable = false;
        return shape;
    }
    shape.table = v[t].text;
    // owner.table: keep the last part
    while (true) {
        const int dot = nextSolid(v, t);
        if (dot < 0 || v[dot].kind != Kind::Dot)
            break;
        const int nm = nextSolid(v, dot);
        if (nm < 0 || (v[nm].kind != Kind::Word && v[nm].kind != Kind::Name))
            break;
        shape.table = v[nm].text;
        t = nm;
    }
    shape.singleTable = plain;
    return shape;
}

QStringList SqlTranslator::textOutputs(const QString& jetSql)
{
    QStringList names;
    std::vector<Node> v = nest(lex(jetSql));
    // Processed as for SQLite, so text joins and text functions have already become textish Raw
    // nodes before the items are checked.
    process(v, Dialect::SQLite);
    int i = nextSolid(v, -1);
    if (i < 0 || !isWord(v[i], "select"))
        return names;
    std::vector<int> item;
    const auto take = [&] {
        // expression [AS] name, the expression a text of its own (a plain column is typed by its table)
        if (item.size() < 2 || (v[item.back()].kind != Kind::Word && v[item.back()].kind != Kind::Name))
            return;
        size_t end = item.size() - 1;
        // A preceding AS is dropped only when an expression is still left before it.
        if (end > 1 && isWord(v[item[end - 1]], "as"))
            --end;
        const std::vector<int> expression(item.begin(), item.begin() + qsizetype(end));
        const Node& first = v[expression.front()];
        // FirstName & ' ' & LastName AS FullName is a single textish Raw after processing, so
        // FullName is listed. A plain column, even a listed text column, does not count as
        // computed.
        const bool computed = first.kind == Kind::String || first.kind == Kind::Raw ||
                              (expression.size() == 2 && v[expression[1]].kind == Kind::LParen);
        if (computed && operandIsText(v, expression))
            names << v[item.back()].text;
    };
    // Walks only this level's solid tokens, stopping at FROM; commas inside groups are part of
    // their group node.
    for (i = nextSolid(v, i); i >= 0; i = nextSolid(v, i)) {
        if (isWord(v[i], "from"))
            break;
        if (v[i].kind == Kind::Comma) {
            take();
            item.clear();
        } else {
            item.push_back(i);
        }
    }
    // The last item is taken only when a FROM ended the list.
    if (i >= 0)
        take();
    return names;
}

bool SqlTranslator::isPlainName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    // A name, or a table's name and a column's, each starting with a letter. Read in place: every key
    // draw of a save checks its names.
    bool partStart = true;
    int dots = 0;
    for (QChar c : name) {
        if (c == u'.') {
            // A dot right at the start or after another dot fails, and so does a second dot: ".a",
            // "a..b" and "a.b.c" are all refused.
            if (partStart || ++dots > 1)
                return false;
            partStart = true;
        } else if (partStart ? !isWordStart(c) : !isWordChar(c)) {
            return false;
        } else {
            partStart = false;
        }
    }
    // A name ending in a dot, such as "a.", fails here.
    return !partStart;
}

QString SqlTranslator::withMarksReplaced(const QString& mysqlSql, const QStringList& expressions)
{
    QString out;
    qsizetype next = 0;
    const qsizetype n = mysqlSql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = mysqlSql.at(i);
        if (c == u'\'' || c == u'"' || c == u'`') {
            // Quoted text or name, to its closing quote: doubled quotes, and backslashes in texts, escape.
            out += c;
            for (++i; i < n; ++i) {
                const QChar q = mysqlSql.at(i);
                out += q;
                // A backslash escapes the next character only inside ' and " texts, never inside
                // backtick names.
                if (q == u'\\' && c != u'`' && i + 1 < n) {
                    out += mysqlSql.at(++i);
                } else if (q == c) {
                    if (i + 1 < n && mysqlSql.at(i + 1) == c)
                        out += mysqlSql.at(++i);
                    else
                        break;
                }
            }
        } else if (c == u'?') {
            // More marks than expressions gives an empty result.
            if (next >= expressions.size())
                return {};
            out += expressions.at(next++);
        } else {
            out += c;
        }
    }
    // Fewer marks than expressions also gives an empty result.
    return next == expressions.size() ? out : QString();
}
