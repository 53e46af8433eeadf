// The common item frame on the real host ContentItemHelper, through a small
// kind of the tests' own: identity and the aggregate, the list entry's
// first lines, the context menu's ids and commands, and removal through
// the site.
#include "tests/items/itemtest.h"

#include <string>

namespace {

// Resets the test item's static count and hook before each test. Afterwards it checks that no test
// item is left and that the host has no object keeping it loaded. A test's local pointers are
// already gone by then, so what is still counted is a leak.
class ItemFrame : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        CTestSharedItem::s_live = 0;
        CTestSharedItem::s_onDestroy = nullptr;
    }
    void TearDown() override {
        EXPECT_EQ(0, CTestSharedItem::s_live);
        EXPECT_EQ(S_OK, HostCanUnloadNow());
        HostTest::TearDown();
    }

    // What the host reads back from the item's list entry.
    struct EntryText {
        std::wstring subtitle, source;
        // The -1 values are no expected answer, so a getter that fills in nothing cannot pass for
        // one that answered 0.
        int itemFlags = -1, displayFlags = -1;
        DATE created = -1;
    };
    // Reads through the item's own QueryInterface, as a holder of any of its interfaces could. It
    // uses EXPECT because ASSERT cannot stand in a function that returns a value; without the
    // state interface the untouched defaults come back.
    static EntryText ReadEntry(IUnknown* item) {
        EntryText entry;
        CComPtr<IHostContentItemState> state;
        EXPECT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
        if (!state) return entry;
        CComBSTR subtitle, source;
        EXPECT_EQ(S_OK, state->GetSubtitle(&subtitle));
        EXPECT_EQ(S_OK, state->GetSource(&source));
        EXPECT_EQ(S_OK, state->GetFlags(&entry.itemFlags, &entry.displayFlags));
        EXPECT_EQ(S_OK, state->GetTimeCreated(&entry.created));
        // A null BSTR counts as an empty string, but a std::wstring must not be assigned from a
        // null pointer.
        entry.subtitle = subtitle ? static_cast<BSTR>(subtitle) : L"";
        entry.source = source ? static_cast<BSTR>(source) : L"";
        return entry;
    }

    // The time is UTC, so an entry stamped with local time would miss the tests' window wherever
    // the zone differs from UTC.
    static DATE Now() {
        SYSTEMTIME now;
        GetSystemTime(&now);
        DATE date = 0;
        SystemTimeToVariantTime(&now, &date);
        return date;
    }
};

// A DATE counts in days, so a minute is 1/1440.
constexpr DATE kOneMinute = 1.0 / (24 * 60);

}  // namespace

TEST_F(ItemFrame, EveryInterfaceLeadsBackToTheCallbacksAsIdentityAndTheAggregateIsOuteredByIt) {
    CComObject<CTestSharedItem>* object = nullptr;
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr, &object);
    ASSERT_TRUE(item);
    // An object with several interfaces has several IUnknown addresses, one per base. The cast
    // picks the one that COM identity has to return.
    IUnknown* callbacks = static_cast<IContentItemCallbacks*>(object);
    const IID own[] = {IID_IContentItemCallbacks, IID_ISharedItem, IID_IObjectWithSite, IID_IContextMenu};
    for (const IID& iid : own) {
        CComPtr<IUnknown> itf;
        ASSERT_EQ(S_OK, item->QueryInterface(iid, reinterpret_cast<void**>(&itf)));
        // The interface pointers may differ from each other; only what each answers for
        // IID_IUnknown has to be the same address.
        CComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(callbacks, identity.p);
    }
    // The list entry's interfaces come from one aggregate whose outer object
    // is that identity: both see what one of them set, and both lead back.
    CComPtr<IContentItem> entry;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
    CComPtr<IHostContentItemState> state;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IHostContentItemState, reinterpret_cast<void**>(&state)));
    for (IUnknown* inner : {static_cast<IUnknown*>(entry.p), static_cast<IUnknown*>(state.p)}) {
        CComPtr<IUnknown> identity;
        // An aggregated object must pass this query to its outer object. If it answered for
        // itself, the entry would look like a second object next to the item.
        ASSERT_EQ(S_OK, inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(callbacks, identity.p);
        CComPtr<ISharedItem> back;  // and from the aggregate back to the item's own
        ASSERT_EQ(S_OK, inner->QueryInterface(IID_ISharedItem, reinterpret_cast<void**>(&back)));
        EXPECT_EQ(item.p, back.p);
    }
    // Written through one interface and read through the other: two separate aggregates, each made
    // for its own query, would fail here.
    ASSERT_EQ(S_OK, entry->SetStatus(CComBSTR(L"set through one")));
    CComBSTR status;
    ASSERT_EQ(S_OK, state->GetStatus(&status));
    EXPECT_STREQ(L"set through one", status);
    CComPtr<IUnknown> none;
    // Neither the item nor its aggregate may claim an interface that it does not have.
    EXPECT_EQ(E_NOINTERFACE, item->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&none)));
}

TEST_F(ItemFrame, TheItemMadeByAFactoryHoldsOnlyTheCallersReference) {
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr);
    ASSERT_TRUE(item);
    EXPECT_EQ(1, CTestSharedItem::s_live);
    // Release returns the remaining count, so 0 shows that neither the factory nor the aggregate
    // left a reference on the item.
    EXPECT_EQ(0u, item.Detach()->Release());
    EXPECT_EQ(0, CTestSharedItem::s_live);
}

TEST_F(ItemFrame, AReceivedItemShowsFromItsSenderWithSourceAndTime) {
    // Percent signs and an ampersand stay as they are: the name is an
    // insert, never a format.
    CComPtr<IFriend> sender = CTestFriend::Make(L"Alice 100%1 %% & Co");
    const DATE before = Now();
    CComObject<CTestSharedItem>* object = nullptr;
    CComPtr<ISharedItem> item = CTestSharedItem::Make(sender, &object);
    ASSERT_TRUE(item);
    EXPECT_EQ(S_OK, object->m_setUp);
    const EntryText entry = ReadEntry(item);
    EXPECT_EQ(L"From Alice 100%1 %% & Co", entry.subtitle);
    EXPECT_EQ(L"Alice 100%1 %% & Co", entry.source);
    EXPECT_EQ(2, entry.itemFlags);
    EXPECT_EQ(320, entry.displayFlags);
    EXPECT_GE(entry.created, before - kOneMinute);  // the system time has whole seconds
    EXPECT_LE(entry.created, Now() + kOneMinute);
}

TEST_F(ItemFrame, ALocalItemGetsTheTimeButNoSenderLine) {
    // The array keeps the senders alive through the loop. The second one is itself a test item and
    // counts in s_live until the test body ends, which is still before TearDown checks the count.
    const struct {
        const char* name;
        CComPtr<IUnknown> sender;
    } cases[] = {
        {"local data", nullptr},
        {"a sender without IFriend", CComPtr<IUnknown>(CTestSharedItem::Make(nullptr))},
        {"a friend without a name", CComPtr<IUnknown>(CTestFriend::Make(nullptr))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DATE before = Now();
        CComPtr<ISharedItem> item = CTestSharedItem::Make(c.sender);
        ASSERT_TRUE(item);
        const EntryText entry = ReadEntry(item);
        EXPECT_EQ(L"", entry.subtitle);
        EXPECT_EQ(L"", entry.source);
        // The flags and the time are the same as for a received item; a missing sender takes away
        // only the two texts.
        EXPECT_EQ(2, entry.itemFlags);
        EXPECT_EQ(320, entry.displayFlags);
        EXPECT_GE(entry.created, before - kOneMinute);
        EXPECT_LE(entry.created, Now() + kOneMinute);
    }
}

TEST_F(ItemFrame, SendShowsToTheFriend) {
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr);
    ASSERT_TRUE(item);
    // The friend is a temporary whose own pointer ends with this statement, and the line is read
    // afterwards. The %1 in the name must survive as plain text.
    ASSERT_EQ(S_OK, item->Send(CTestFriend::Make(L"Bob %1"), nullptr, nullptr));
    EXPECT_EQ(L"To Bob %1", ReadEntry(item).subtitle);
}

namespace {

// Equality lets whole menus be compared as vectors, so order, ids and texts are checked in one
// step.
struct MenuEntry {
    UINT id;  // 0 for a separator
    std::wstring text;
    bool operator==(const MenuEntry& other) const { return id == other.id && text == other.text; }
};

// The test framework finds this by its name and argument type and uses it for failure messages.
// Copying wide characters one by one suits the ASCII texts of these menus.
void PrintTo(const MenuEntry& entry, std::ostream* os) {
    *os << entry.id << " \"" << std::string(entry.text.begin(), entry.text.end()) << "\"";
}

// The menu's entries after QueryContextMenu(first 1000) with `flags`, and
// its default entry's id.
template <class Kind>
std::vector<MenuEntry> MenuOf(CComObject<Kind>* item, UINT flags, UINT* defaultId, HRESULT* hr) {
    // The menu belongs to this function and is destroyed before it returns, so the entries are
    // copied out. Callers get the HRESULT separately, because a menu may be left empty by a
    // refusal as well as by a kind with no commands.
    HMENU menu = CreatePopupMenu();
    *hr = item->QueryContextMenu(menu, 0, 1000, 0x7FFF, flags);
    std::vector<MenuEntry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        // Built anew for each entry: GetMenuItemInfoW overwrites cch with the length of the text,
        // so a reused structure would cut the next one.
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        // TRUE looks the entry up by position, which also reaches separators, whatever their id
        // is.
        GetMenuItemInfoW(menu, i, TRUE, &info);
        // A separator is reported with id 0, so the expected lists do not depend on the id it was
        // inserted with.
        entries.push_back({(info.fType & MFT_SEPARATOR) ? 0 : info.wID, text});
    }
    *defaultId = GetMenuDefaultItem(menu, FALSE, 0);
    DestroyMenu(menu);
    return entries;
}

}  // namespace

TEST_F(ItemFrame, MenuIdsAreTheFirstIdPlusEachOffset) {
    // With the first id 1000, the offsets 1, 2 and 100 give 1001, 1002 and 1100.
    const std::vector<MenuEntry> full = {{1001, L"&Open"}, {1002, L"&Copy"}, {0, L""}, {1100, L"&Remove"}};
    // The separator goes together with the removal entry, so no line is left hanging at the end of
    // the menu.
    const std::vector<MenuEntry> content = {{1001, L"&Open"}, {1002, L"&Copy"}};
    CComObject<CTestSharedItem>* item = nullptr;
    CComPtr<ISharedItem> hold = CTestSharedItem::Make(nullptr, &item);
    ASSERT_TRUE(hold);
    UINT defaultId = 0;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(full, MenuOf(item, 0, &defaultId, &hr));
    // Shell menus usually return the highest offset plus one in the low word of the result; here
    // the whole value has to be S_OK.
    EXPECT_EQ(S_OK, hr);  // zero, not a count of entries
    EXPECT_EQ(1001u, defaultId);
    // A details view asks for the content commands only; any bit of 0xF0000 does.
    for (UINT flags : {CMF_DETAILSVIEW, 0x80000u, CMF_DETAILSVIEW | CMF_NORMAL}) {
        EXPECT_EQ(content, MenuOf(item, flags, &defaultId, &hr)) << flags;
        EXPECT_EQ(S_OK, hr);
    }
    // Without content commands the removal entry stands alone.
    item->m_noContent = true;
    EXPECT_EQ(std::vector<MenuEntry>({{1100, L"&Remove"}}), MenuOf(item, 0, &defaultId, &hr));
    // GetMenuDefaultItem answers -1 when no entry is the default: without Open, Remove must not
    // take its place.
    EXPECT_EQ(static_cast<UINT>(-1), defaultId);

    // A kind whose removal stays in the details view's menu.
    using CAlwaysRemovable = CTestKind<true>;
    CComObject<CAlwaysRemovable>* always = nullptr;
    CComPtr<ISharedItem> holdAlways = CAlwaysRemovable::Make(nullptr, &always);
    ASSERT_TRUE(holdAlways);
    // The same flag that cut the menu down to its content commands above leaves it whole for this
    // kind.
    EXPECT_EQ(full, MenuOf(always, CMF_DETAILSVIEW, &defaultId, &hr));
    EXPECT_EQ(S_OK, hr);
}

TEST_F(ItemFrame, AMenuThatCannotBeFilledIsAFailure) {
    CComObject<CTestSharedItem>* item = nullptr;
    CComPtr<ISharedItem> hold = CTestSharedItem::Make(nullptr, &item);
    ASSERT_TRUE(hold);
    // Any failure code will do; what matters is that the caller does not take an unfilled menu for
    // a good one.
    EXPECT_TRUE(FAILED(item->QueryContextMenu(nullptr, 0, 1000, 0x7FFF, 0)));
}

TEST_F(ItemFrame, CommandsByOffset) {
    CComObject<CTestSharedItem>* object = nullptr;
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr, &object);
    ASSERT_TRUE(item);
    // A failure that no other command here returns, so it can only have come from Open.
    object->m_openResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, InvokeCommand(item, MAKEINTRESOURCEA(CMD_OPEN)));  // Open's own answer
    EXPECT_EQ(1, object->m_opens);
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_COPY)));
    // No menu entry has offset 7, yet it reaches the item's command handler and succeeds like
    // Copy.
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(7)));
    // A verb string is no offset, whatever its pointer's value.
    EXPECT_EQ(S_OK, InvokeCommand(item, "open"));
    EXPECT_EQ(1, object->m_opens);
    // Open is missing because it is counted in m_opens and does not pass through the general
    // handler.
    EXPECT_EQ(std::vector<UINT>({CMD_COPY, 7u}), object->m_commands);
    // The removal offset of another kind is just another offset.
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE_OR_CANCEL)));
    // Only CMD_REMOVE is taken as removal in this kind; the other offset arrives at the handler as
    // an ordinary command.
    EXPECT_EQ(std::vector<UINT>({CMD_COPY, 7u, CMD_REMOVE_OR_CANCEL}), object->m_commands);
    CComPtr<IContextMenu> menu;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)));
    EXPECT_EQ(E_INVALIDARG, menu->InvokeCommand(nullptr));
    char name[8] = {};
    EXPECT_EQ(E_NOTIMPL, menu->GetCommandString(CMD_OPEN, GCS_VERBA, nullptr, name, 8));
}

TEST_F(ItemFrame, RemoveAsksTheSiteToTakeTheItemOutAndTheLastReleaseDestroysIt) {
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> hold = CTestContainer::Make(&container);
    CComObject<CTestSharedItem>* object = nullptr;
    {
        CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr, &object);
        ASSERT_TRUE(item);
        container->List(item);
    }
    ASSERT_EQ(1, CTestSharedItem::s_live);
    // A plain pointer that counts nothing. It can be compared after the removal, but must not be
    // used once the last reference is gone.
    IUnknown* identity = static_cast<IContentItemCallbacks*>(object);

    // The host runs the menu's removal with a reference of its own.
    CComPtr<IUnknown> hostReference(identity);
    EXPECT_EQ(S_OK, InvokeCommand(identity, MAKEINTRESOURCEA(CMD_REMOVE)));
    EXPECT_EQ(std::vector<IUnknown*>({identity}), container->m_removed);
    EXPECT_TRUE(container->m_listed.empty());
    // Out of the list but still alive: the removal itself destroys nothing, and only the release
    // that follows does.
    EXPECT_EQ(1, CTestSharedItem::s_live);
    hostReference.Release();
    EXPECT_EQ(0, CTestSharedItem::s_live);
    // The one reference left is hold. A count of 2 would mean that the destroyed item never
    // released its site.
    EXPECT_EQ(1, container->RefCount());  // the item let go of its site
}

TEST_F(ItemFrame, RemovalIsRemovedOnlyWhenTheItemLetsIt) {
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> hold = CTestContainer::Make(&container);
    CComObject<CTestSharedItem>* object = nullptr;
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr, &object);
    ASSERT_TRUE(item);
    container->List(item);
    // The item refuses its removal. The command still answers S_OK, so a refusal shows only in the
    // container, which is never asked.
    object->m_keepOnRemoving = true;
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE)));
    EXPECT_TRUE(container->m_removed.empty());
    object->m_keepOnRemoving = false;
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE)));
    // The second attempt gets through, so the earlier refusal left nothing behind and the site is
    // still set.
    EXPECT_EQ(1u, container->m_removed.size());
}

TEST_F(ItemFrame, RemoveWithoutASiteOrWithoutAContainerDoesNothing) {
    CComObject<CTestSharedItem>* object = nullptr;
    CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr, &object);
    ASSERT_TRUE(item);
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE)));
    // Called directly as well, since removal can start without the menu.
    EXPECT_EQ(S_OK, object->Remove());

    // A site that is no container.
    CComPtr<ISharedItem> notAContainer = CTestSharedItem::Make(nullptr);
    CComPtr<IObjectWithSite> withSite;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)));
    // The site is a live object that offers no container interface, so the search for one has to
    // end quietly and not as an error.
    ASSERT_EQ(S_OK, withSite->SetSite(notAContainer));
    EXPECT_EQ(S_OK, InvokeCommand(item, MAKEINTRESOURCEA(CMD_REMOVE)));
    // Clears the site explicitly, so that the item lets go of the other item before the count is
    // taken.
    ASSERT_EQ(S_OK, withSite->SetSite(nullptr));
    // Both items are still there: neither the command without a site nor the one with the wrong
    // site released anything.
    EXPECT_EQ(2, CTestSharedItem::s_live);
}

namespace {

// What the kind's clean-up sees: its list entry and its site still there.
struct TeardownSeen {
    static inline bool entry = false;
    static inline LONG siteRefs = 0;
};

}  // namespace

TEST_F(ItemFrame, TeardownRunsTheKindsCleanUpBeforeTheAggregateAndTheSiteGo) {
    CTestContainer* container = nullptr;
    CComPtr<IItemContainer> hold = CTestContainer::Make(&container);
    // The hook below captures nothing, so it can reach the container only through a static. It is
    // assigned separately because a static's initialiser runs just once, even if the test is
    // repeated.
    static CTestContainer* s_container = nullptr;
    s_container = container;
    TeardownSeen::entry = false;
    TeardownSeen::siteRefs = 0;
    CTestSharedItem::s_onDestroy = [](CTestSharedItem* item) {
        CComPtr<IContentItem> entry;
        // Asks the item while it is being torn down; success means that the aggregate still
        // exists. The pointer is released when the hook returns, so it does not outlast the
        // aggregate.
        TeardownSeen::entry =
            SUCCEEDED(item->InternalQueryInterface(IID_IContentItem, reinterpret_cast<void**>(&entry)));
        // Expected to be 2 at this moment, one from hold and one from the item's site. A count of
        // 1 would mean that the site was released before the kind's clean-up ran.
        TeardownSeen::siteRefs = s_container->RefCount();
    };
    {
        CComPtr<ISharedItem> item = CTestSharedItem::Make(nullptr);
        ASSERT_TRUE(item);
        CComPtr<IObjectWithSite> withSite;
        ASSERT_EQ(S_OK, item->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite)));
        ASSERT_EQ(S_OK, withSite->SetSite(hold));
        // Confirms the starting point: without the item's reference on the site, the 2 expected
        // later would prove nothing.
        ASSERT_EQ(2, container->RefCount());
    }
    // The hook is static and would run for items of later tests too. SetUp clears it as well,
    // which covers a test that an ASSERT ended early.
    CTestSharedItem::s_onDestroy = nullptr;
    EXPECT_TRUE(TeardownSeen::entry);
    EXPECT_EQ(2, TeardownSeen::siteRefs);
    // The site has been released after the hook, which completes the order: clean-up first, then
    // the site.
    EXPECT_EQ(1, container->RefCount());
}
