/*
 * Tests the hubSecurity path checks: containment judged after resolving links, whether a path's
 * existing ancestry holds any link, link-aware removal, a lexical direct-child test and
 * case-folded name collisions. Each test runs in a fresh temporary home, where SetUp makes "root"
 * and "outside" side by side so that links can lead out of root. canonicalContains follows links
 * to judge where a path lands. hasTrustedExistingAncestry and isSecureContainedPath refuse a path
 * that passes through an existing link. removePathChecked deletes links themselves and leaves
 * their targets alone.
 */
#include "security/HubSecurity.h"

#include "support/TempHome.h"

using namespace hubSecurity;
using orvenTest::makeSymlink;
using orvenTest::writeFile;

namespace
{
class PathContainmentTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, because root and outside are made under tempRoot().
        TempHomeTest::SetUp();
        root = tempRoot().getChildFile ("root");
        outside = tempRoot().getChildFile ("outside");
        ASSERT_TRUE (root.createDirectory());
        ASSERT_TRUE (outside.createDirectory());
    }

    juce::File root, outside;
};

TEST_F (PathContainmentTest, DepthRulesAndSelf)
{
    const auto child = root.getChildFile ("a");
    const auto grandchild = root.getChildFile ("a/b");
    ASSERT_TRUE (grandchild.createDirectory());

    struct Case
    {
        juce::File candidate;
        bool direct;
        bool anyDepth;
    };
    // The root itself counts as inside at neither depth; its child passes both checks; the
    // grandchild passes only the any-depth check; the parent passes neither.
    for (const auto& c : {Case{root, false, false}, Case{child, true, true}, Case{grandchild, false, true},
                          Case{root.getParentDirectory(), false, false}})
    {
        // A third argument of true accepts only a direct child of root.
        EXPECT_EQ (canonicalContains (root, c.candidate, true), c.direct) << c.candidate.getFullPathName();
        EXPECT_EQ (canonicalContains (root, c.candidate, false), c.anyDepth) << c.candidate.getFullPathName();
    }
}

TEST_F (PathContainmentTest, MissingTailIsJudgedByItsNormalisedForm)
{
    const auto inside = juce::File (root.getFullPathName() + "/missing/file.dmg");
    // The path normalises to tempRoot()/escape.dmg, a sibling of root, so it is refused although
    // none of it exists.
    const auto escaping = juce::File (root.getFullPathName() + "/missing/../../escape.dmg");

    std::filesystem::path form;
    ASSERT_TRUE (canonicalPath (inside, form));
    // The missing tail is kept as written after the existing part; root holds no links, so that
    // part resolves to itself.
    EXPECT_EQ (form.string(), (root.getFullPathName() + "/missing/file.dmg").toStdString());

    EXPECT_TRUE (canonicalContains (root, inside, false));
    // file.dmg sits two levels below root, so it fails the direct-child check.
    EXPECT_FALSE (canonicalContains (root, inside, true));
    EXPECT_FALSE (canonicalContains (root, escaping, false));
    EXPECT_TRUE (hasTrustedExistingAncestry (inside));
}

TEST_F (PathContainmentTest, SiblingWithCommonPrefixIsNotInside)
{
    // "bc" begins with the characters "b", so containment must compare whole path components, not
    // string prefixes.
    const auto b = tempRoot().getChildFile ("b");
    const auto bc = tempRoot().getChildFile ("bc");
    ASSERT_TRUE (b.createDirectory());
    ASSERT_TRUE (bc.getChildFile ("x").createDirectory());

    EXPECT_FALSE (canonicalContains (b, bc, false));
    EXPECT_FALSE (canonicalContains (b, bc.getChildFile ("x"), false));
}

TEST_F (PathContainmentTest, LinksOutOfAndInsideTheRoot)
{
    const auto linkOut = root.getChildFile ("out");
    ASSERT_TRUE (makeSymlink (outside, linkOut));
    EXPECT_FALSE (canonicalContains (root, linkOut, true)) << "the link resolves outside";
    EXPECT_FALSE (hasTrustedExistingAncestry (linkOut));
    EXPECT_FALSE (isSecureContainedPath (root, linkOut.getChildFile ("file"), false));

    const auto realInside = root.getChildFile ("real");
    ASSERT_TRUE (realInside.createDirectory());
    const auto linkIn = root.getChildFile ("alias");
    ASSERT_TRUE (makeSymlink (realInside, linkIn));
    // canonicalContains goes by where the link leads, so a link to a child of root passes, while
    // the two checks below still refuse the link itself.
    EXPECT_TRUE (canonicalContains (root, linkIn, true)) << "resolves to a direct child";
    EXPECT_FALSE (hasTrustedExistingAncestry (linkIn));
    EXPECT_FALSE (isSecureContainedPath (root, linkIn, true));

    EXPECT_TRUE (isSecureContainedPath (root, realInside, true));
}

TEST_F (PathContainmentTest, RootReachedThroughALinkRefusesEveryCandidate)
{
    const auto linkedRoot = tempRoot().getChildFile ("Vault");
    ASSERT_TRUE (makeSymlink (root, linkedRoot));
    ASSERT_TRUE (root.getChildFile ("product").createDirectory());

    // When the root is reached through a link, even a name that does not exist yet is refused.
    EXPECT_FALSE (isSecureContainedPath (linkedRoot, linkedRoot.getChildFile ("product"), true));
    EXPECT_FALSE (isSecureContainedPath (linkedRoot, linkedRoot.getChildFile ("new"), true));
}

TEST_F (PathContainmentTest, AncestryOfMissingFileAndDanglingLinks)
{
    EXPECT_TRUE (hasTrustedExistingAncestry (root.getChildFile ("not-yet")));
    EXPECT_TRUE (hasTrustedExistingAncestry (root.getChildFile ("not/yet/either")));
    // An empty File has no ancestry to check and is refused.
    EXPECT_FALSE (hasTrustedExistingAncestry (juce::File()));

    // A dangling link does not "exist", so it is skipped rather than refused.
    const auto dangling = root.getChildFile ("dangling");
    ASSERT_TRUE (makeSymlink (tempRoot().getChildFile ("nowhere"), dangling));
    // The test expects true: the dangling link does not count as existing, so it is skipped.
    EXPECT_TRUE (hasTrustedExistingAncestry (dangling));
}

TEST_F (PathContainmentTest, RemovePathCheckedNeverFollowsLinks)
{
    // A path that is already missing counts as removed.
    EXPECT_TRUE (removePathChecked (root.getChildFile ("missing")));

    writeFile (outside.getChildFile ("keep.txt"), "precious");
    const auto dirLink = root.getChildFile ("linked-dir");
    ASSERT_TRUE (makeSymlink (outside, dirLink));
    // Only the link goes; keep.txt in the folder it points to survives.
    EXPECT_TRUE (removePathChecked (dirLink));
    EXPECT_FALSE (dirLink.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());

    const auto tree = root.getChildFile ("tree");
    writeFile (tree.getChildFile ("a/b.txt"), "x");
    // A link nested inside the tree is deleted as a link, not followed into outside.
    ASSERT_TRUE (makeSymlink (outside, tree.getChildFile ("a/escape")));
    EXPECT_TRUE (removePathChecked (tree));
    EXPECT_FALSE (tree.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());

    const auto file = root.getChildFile ("file.bin");
    writeFile (file, "bytes");
    EXPECT_TRUE (removePathChecked (file));
    EXPECT_FALSE (file.exists());

    const auto dangling = root.getChildFile ("dangling");
    ASSERT_TRUE (makeSymlink (tempRoot().getChildFile ("nowhere"), dangling));
    EXPECT_TRUE (removePathChecked (dangling));
    // symlink_status is used because exists() follows the link and would report false for a
    // dangling one anyway.
    EXPECT_FALSE (
        std::filesystem::is_symlink (std::filesystem::symlink_status (dangling.getFullPathName().toStdString())));
}

TEST_F (PathContainmentTest, DirectChildIsLexical)
{
    EXPECT_TRUE (isDirectChildPath (root, root.getChildFile ("x")));
    EXPECT_FALSE (isDirectChildPath (root, root.getChildFile ("x/y")));
    EXPECT_FALSE (isDirectChildPath (juce::File(), root));
    EXPECT_FALSE (isDirectChildPath (root, juce::File()));
    // The check is lexical, so a name that is not on disk still passes.
    EXPECT_TRUE (isDirectChildPath (root, root.getChildFile ("not-on-disk")));
}

TEST_F (PathContainmentTest, CaseFoldedSiblingCollision)
{
    ASSERT_TRUE (root.getChildFile ("Orven-DAW").createDirectory());

    EXPECT_TRUE (hasCaseFoldedSiblingCollision (root, "orven-daw"));
    EXPECT_FALSE (hasCaseFoldedSiblingCollision (root, "Orven-DAW")) << "exact spelling is not a collision";
    EXPECT_FALSE (hasCaseFoldedSiblingCollision (root, "other"));
    // A missing folder has no entries, so nothing can collide.
    EXPECT_FALSE (hasCaseFoldedSiblingCollision (root.getChildFile ("missing"), "orven-daw"));

    writeFile (root.getChildFile (".Hidden"), "x");
    // A name that is not a valid product id yields false, even though a differently cased entry
    // exists.
    EXPECT_TRUE (hasCaseFoldedSiblingCollision (root, ".hidden") == false) << "not a valid product id";
    writeFile (root.getChildFile ("PACK.1"), "file, not folder");
    EXPECT_TRUE (hasCaseFoldedSiblingCollision (root, "pack.1")) << "files count too";
}
} // namespace
