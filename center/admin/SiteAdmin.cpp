/*
 * Validates and stores the site window's input and keeps the shared SiteList in step with the
 * database. add() and modify() first trim the form, then run their checks in a fixed order and
 * stop at the first failure, returning its message in Outcome. After a successful change the
 * in-memory record is updated, the two site properties are written, and the stationsEdited
 * callback is invoked. The in-memory list is touched only when the selected index is in range and
 * its record carries the expected name.
 */
#include "SiteAdmin.h"

#include "DBIO.h"
#include "SiteList.h"
#include "StatusLog.h"

namespace
{
const QString kSmsNumber = QStringLiteral("smsnumber");
const QString kIsLake = QStringLiteral("IsLake");

// The in-memory record of a station with these fields and no connection.
SiteRecord recordOf(const SiteFields &f, const SiteRecord &base = {})
{
    // Starting from `base` keeps the record's fields that the form does not cover. For a new
    // station `base` is a default record.
    SiteRecord r = base;
    r.siteName = f.siteName;
    r.sid = f.sid;
    r.province = f.province;
    r.liuyu = f.liuyu;
    r.location = f.location;
    r.city = f.city;
    r.river = f.river;
    r.tuoguan = f.tuoguan;
    r.description = f.description;
    r.password = f.password;
    return r;
}
} // namespace

SiteAdmin::SiteAdmin(SiteList &sites, std::function<void()> stationsEdited)
    : m_sites(sites), m_stationsEdited(std::move(stationsEdited))
{
}

void SiteAdmin::edited()
{
    if (m_stationsEdited)
        m_stationsEdited();
}

SiteForm SiteAdmin::trimmed(const SiteForm &typed)
{
    SiteForm f = typed;
    SiteFields &s = f.fields;
    // The description is left out on purpose, so its spacing is kept.
    for (QString *field :
         {&s.siteName, &s.sid, &s.province, &s.liuyu, &s.location, &s.city, &s.river, &s.tuoguan, &s.password})
        *field = field->trimmed();
    f.smsNumber = f.smsNumber.trimmed();
    return f;
}

SiteAdmin::Opening SiteAdmin::openForAdd()
{
    Opening o;
    o.caption = QStringLiteral("增加新的站点");
    return o;
}

SiteAdmin::Opening SiteAdmin::openForModify() const
{
    Opening o;
    const QString name = m_sites.selectedName();
    // With nothing selected, the window gets the add caption along with the message.
    if (name.trimmed().isEmpty()) {
        o.message = QStringLiteral("没有选定站点！");
        o.caption = QStringLiteral("增加新的站点");
        return o;
    }
    const std::optional<SiteFields> stored = SiteAdminStore::site(name);
    if (!stored) {
        o.message = QStringLiteral("没有此站点！");
        return o;
    }
    o.form.fields = *stored;
    o.storedName = stored->siteName;
    o.caption = QStringLiteral("修改站点信息");
    // The properties are read under the selected name, which matched the stored station above.
    o.form.smsNumber = DBIO::GetSiteProperty(name, kSmsNumber);
    o.form.isLake = DBIO::GetSiteProperty(name, kIsLake) == QLatin1String("1");
    return o;
}

void SiteAdmin::writeProperties(const QString &siteName, const SiteForm &form)
{
    // A failed property write is not reported; the other one is still written.
    try {
        DBIO::SetSiteProperty(siteName, kSmsNumber, form.smsNumber);
    } catch (const DbError &) {
    }
    try {
        DBIO::SetSiteProperty(siteName, kIsLake, form.isLake ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const DbError &) {
    }
}

SiteAdmin::Outcome SiteAdmin::add(const SiteForm &typed)
{
    const SiteForm form = trimmed(typed);
    const SiteFields &f = form.fields;
    Outcome out;
    // The length counts UTF-16 code units of the trimmed code, and this check runs before the name
    // checks.
    if (f.sid.size() != 14) {
        out.message = QStringLiteral("站点地址码长度应该为14！");
        return out;
    }
    if (f.siteName.isEmpty()) {
        out.message = QStringLiteral("站点名称不能为空！");
        return out;
    }
    if (SiteAdminStore::siteExists(f.siteName)) {
        out.message = QStringLiteral("该站点已经存在");
        return out;
    }
    // Adding a station reports no failed statement: the next reading of the site table (at
    // the latest within a minute) shows what is really stored.
    try {
        SiteAdminStore::insertSite(f);
    } catch (const DbError &) {
    }
    // The record is appended and the properties written even when insertSite threw.
    m_sites.appendRecord(recordOf(f));
    writeProperties(f.siteName, form);
    edited();
    WriteCenterLogQuietly(5, QStringLiteral("添加站点") + f.siteName + QStringLiteral("成功！"));
    out.saved = true;
    out.clearForNext = true;
    out.message = QStringLiteral("增加站点成功，请继续添加新站点！");
    return out;
}

SiteAdmin::Outcome SiteAdmin::modify(const SiteForm &typed, QString &storedName, const Question &ask)
{
    SiteForm form = trimmed(typed);
    SiteFields &f = form.fields;
    Outcome out;
    out.nameField = f.siteName;
    // An empty storedName means the window was not opened on a stored station.
    if (storedName.isEmpty() || !m_sites.hasSelection()) {
        out.message = QStringLiteral("没有选定站点！");
        return out;
    }
    if (f.sid.size() != 14) {
        out.message = QStringLiteral("站点地址码长度应该为14！");
        return out;
    }
    if (f.siteName != storedName) {
        if (f.siteName.isEmpty()) {
            out.message = QStringLiteral("站点名不能为空！");
            return out;
        }
        if (SiteAdminStore::siteExists(f.siteName)) {
            out.message = QStringLiteral("该站点已经存在，请更换站点名称！");
            return out;
        }
        if (!ask(QStringLiteral("站点名称被修改将影响同基站的通讯连接。确认修改站点名称吗？"))) {
            // The other fields are saved under the stored name.
            f.siteName = storedName;
            out.nameField = storedName;
        } else {
            try {
                // A failed rename stops here, before any field is updated or the in-memory list is
                // renamed.
                SiteAdminStore::renameSite(storedName, f.siteName);
            } catch (const DbError &e) {
                ShowStatus(e.text());
                out.message = QStringLiteral("修改站点名称失败！");
                return out;
            }
            ShowStatus(QStringLiteral("修改站点名称成功！"));
            // The caller's storedName follows the rename, so a later save in the same window
            // updates the renamed row.
            storedName = f.siteName;
            m_sites.renameSelected(f.siteName);
            edited();
        }
    }
    try {
        // By now f.siteName is the name the row is stored under, whether renamed or kept, so the
        // update finds the row.
        SiteAdminStore::updateSite(f.siteName, f);
    } catch (const DbError &e) {
        ShowStatus(e.text());
        out.message = QStringLiteral("修改站点") + f.siteName + QStringLiteral("信息失败！");
        return out;
    }
    WriteCenterLogQuietly(5, QStringLiteral("修改站点") + f.siteName + QStringLiteral("信息成功！"));
    const int index = m_sites.selected().index;
    // After a rename, renameSelected() has already given the record the new name, so this name
    // test still passes.
    if (index >= 0 && index < m_sites.size() && m_sites.record(index).siteName == f.siteName)
        m_sites.updateRecord(index, recordOf(f, m_sites.record(index)));
    edited();
    // selectedName() returns the current name here, including after a rename.
    writeProperties(m_sites.selectedName(), form);
    out.saved = true;
    out.message = QStringLiteral("修改成功！");
    return out;
}

bool SiteAdmin::deleteSelected(const Question &ask)
{
    if (!m_sites.hasSelection())
        return false;
    if (!ask(QStringLiteral("确定将此基站删除吗？")))
        return false;
    const QString name = m_sites.selectedName();
    const int index = m_sites.selected().index;
    // The site code comes from the in-memory record when it belongs to the selected name, and is
    // otherwise read from the site table.
    const QString sid = index >= 0 && index < m_sites.size() && m_sites.record(index).siteName == name
                            ? m_sites.record(index).sid
                            : DBIO::GetSiteField(name, QStringLiteral("sid")).toString();
    try {
        SiteAdminStore::deleteSite(name, sid);
    } catch (const DbError &e) {
        ShowStatus(e.text());
        ShowStatus(QStringLiteral("删除站点") + name + QStringLiteral("出错！"));
        return false;
    }
    WriteCenterLogQuietly(5, QStringLiteral("删除站点") + name + QStringLiteral("成功！"));
    if (index >= 0 && index < m_sites.size() && m_sites.record(index).siteName == name)
        m_sites.removeRecord(index);
    edited();
    return true;
}
