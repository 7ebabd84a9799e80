// The store window's statement: the chosen meter's node, or every node with "Все узлы".
#include "flowview/window/store_window.h"
#include "statement_store.h"

namespace {

TEST_F(StatementStore, WindowTakesTheChosenNodeOrEveryNode) {
    flowview::StoreWindow window;
    QString problem;
    EXPECT_FALSE(window.monthStatement(QDate(2024, 5, 1), &problem));
    EXPECT_EQ(problem, QStringLiteral("Хранилище не открыто"));

    ASSERT_TRUE(window.openStore(path, &problem)) << problem.toStdString();
    int pumps = -1;
    for (int row = 0; row < window.meters().size(); ++row)
        if (window.meters()[row].node == QStringLiteral("Насосная"))
            pumps = row;
    ASSERT_GE(pumps, 0);
    window.chooseMeter(pumps);
    window.showAllNodes(false);
    auto one = window.monthStatement(QDate(2024, 5, 1), &problem);
    ASSERT_TRUE(one) << problem.toStdString();
    ASSERT_EQ(one->nodes.size(), 1);
    EXPECT_EQ(one->nodes[0].serial, "777");

    window.showAllNodes(true);
    auto all = window.monthStatement(QDate(2024, 5, 1), &problem);
    ASSERT_TRUE(all) << problem.toStdString();
    EXPECT_EQ(all->nodes.size(), 2);

    // "Склад" has only June: its statement of May is refused with the reason.
    window.showAllNodes(false);
    for (int row = 0; row < window.meters().size(); ++row)
        if (window.meters()[row].node == QStringLiteral("Склад"))
            window.chooseMeter(row);
    EXPECT_FALSE(window.monthStatement(QDate(2024, 5, 1), &problem));
    EXPECT_EQ(problem, "Ведомость не составлена: у узла «Склад» нет записей за 2024-05");
}

} // namespace
