// `cmdlookup token add FILE NAME RIGHT` and `cmdlookup token remove FILE NAME`: the people of a
// served site's token file (serve/access.h), each with a right.
#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "serve/access.h"

namespace cmdlookup::cli {

namespace {

int Add(const QCommandLineParser& parser) {
    const QStringList words = parser.positionalArguments();
    if (words.size() != 3) {
        return Fail({Text(kTokenAddArguments)});
    }
    const std::optional<Right> right = RightFromName(words[2]);
    if (!right) {
        return Fail({Text(kTokenBadRight).arg(words[2])});
    }
    const TokenAdded added = AddPerson(words[0], words[1], *right);
    if (!added.error.isEmpty()) {
        return Fail({added.error});
    }
    // Printed this once: the file keeps it for its owner's eyes only.
    Out(Text(kTokenAdded).arg(words[1], words[2], words[0]));
    Out(QString::fromLatin1(added.token));
    return kExitOk;
}

int Remove(const QCommandLineParser& parser) {
    const QStringList words = parser.positionalArguments();
    if (words.size() != 2) {
        return Fail({Text(kTokenRemoveArguments)});
    }
    if (const QString error = RemovePerson(words[0], words[1]); !error.isEmpty()) {
        return Fail({error});
    }
    Out(Text(kTokenRemoved).arg(words[1], words[0]));
    return kExitOk;
}

// clang-format off
const Subcommand kTokenSubcommands[] = {
    {"add", "在令牌文件中加一个人：名字、权限（view 只看、operate 开关、admin 还可改日程）和新令牌"
     "（32 个随机字节，只显示这一次）；文件不存在时新建，只有本用户可读", "FILE NAME RIGHT",
     [](QCommandLineParser&) {}, Add},
    {"remove", "从令牌文件中去掉一个人：正在服务时，他的令牌随即失效", "FILE NAME",
     [](QCommandLineParser&) {}, Remove},
};
// clang-format on

}  // namespace

std::span<const Subcommand> TokenSubcommands() {
    return kTokenSubcommands;
}

}  // namespace cmdlookup::cli
