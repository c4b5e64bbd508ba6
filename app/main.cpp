// The program's entry: one executable in five roles, chosen by the first argument.
#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbarrow"));
    QApplication::setApplicationVersion(QStringLiteral(QB_VERSION));
    std::fprintf(stderr, "Quillbarrow %s: this role is not available in this build\n", QB_VERSION);
    return 2;
}
