/*
 * Shows the real-time page: a grid view over a GridTableModel and two buttons that page to older
 * or newer records. The RealTimeView builder writes into the model's builder grid. Both buttons go
 * through ShowRealTimeData, which measures the view first.
 */
#include "RealTimePage.h"

#include "GridTableModel.h"
#include "GridView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// m_builder takes its grid from m_model in the initialiser list, so in the header m_model must
// stay declared before m_builder.
RealTimePage::RealTimePage(QWidget *parent)
    : QWidget(parent), m_model(new GridTableModel(this)), m_builder(m_model->gridForBuilders())
{
    setObjectName(QStringLiteral("实时数据"));
    auto *layout = new QVBoxLayout(this);
    m_view = new GridView;
    m_view->setObjectName(QStringLiteral("Grid1"));
    m_view->setGridModel(m_model);
    layout->addWidget(m_view, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_previous = new QPushButton(QStringLiteral("上一页"));
    m_previous->setObjectName(QStringLiteral("cmdPre"));
    m_next = new QPushButton(QStringLiteral("下一页"));
    m_next->setObjectName(QStringLiteral("cmdNext"));
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    layout->addLayout(buttons);
    connect(m_previous, &QPushButton::clicked, this, [this] { ShowRealTimeData(RealTimeView::Direction::Pre); });
    connect(m_next, &QPushButton::clicked, this, [this] { ShowRealTimeData(RealTimeView::Direction::Next); });
}

RealTimePage::~RealTimePage() = default;

bool RealTimePage::ShowRealTimeData(RealTimeView::Direction direction)
{
    // The width is measured before the fill, so the builder sizes its columns to the view as it is
    // now.
    const int width = m_view->widthTwips();
    return m_model->fill([&](Grid &) { return m_builder.ShowRealTimeData(direction, width); });
}
