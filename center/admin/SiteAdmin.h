#pragma once
// What the site window and the deletion of a station do, without widgets: the checks and
// their messages, the statements, the centre-log entries, and keeping the in-memory site
// list (and so the station tree) in step. frmSite shows the outcome.
// Threading: user-interface thread (shared connection, site list, status pane).
#include "SiteAdminStore.h"

#include <QString>

#include <functional>

class SiteList;

// The site window's fields as typed.
struct SiteForm {
    SiteFields fields;
    QString smsNumber; // numbers for alarm messages, separated by "#"
    bool isLake = false;
};

class SiteAdmin
{
public:
    using Question = std::function<bool(const QString &text)>;

    // stationsEdited: tells the communication service that stations changed in this copy.
    explicit SiteAdmin(SiteList &sites, std::function<void()> stationsEdited = {});

    // What the window shows when it opens.
    struct Opening {
        QString caption;
        QString message; // for the message line
        SiteForm form;
        QString storedName; // the name the station is stored under (modify mode)
    };
    static Opening openForAdd();
    // The selected station (CurrentSiteName) with its settings.
    Opening openForModify() const;

    struct Outcome {
        bool saved = false;
        QString message;           // for the message line
        bool clearForNext = false; // add: empty the fields for the next station
        QString nameField;         // modify: what the name field holds afterwards
    };
    // " 保存" in SiteEditMode 0.
    Outcome add(const SiteForm &typed);
    // " 保存" in SiteEditMode 1; a changed name is asked about first. storedName follows a rename.
    Outcome modify(const SiteForm &typed, QString &storedName, const Question &ask);
    // "删除站点": the selected station with all its rows, after asking. True when deleted.
    bool deleteSelected(const Question &ask);

    // Every field trimmed but the description.
    static SiteForm trimmed(const SiteForm &typed);

private:
    void writeProperties(const QString &siteName, const SiteForm &form);
    void edited();

    SiteList &m_sites;
    std::function<void()> m_stationsEdited;
};
