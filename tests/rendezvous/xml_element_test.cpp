// Building, copying and writing out XML elements.
#include <gtest/gtest.h>

#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {
namespace {

const std::string kClient = "jabber:client";

TEST(XmlElement, WritesEscapedTextAndAttributes)
{
    XmlElement message({kClient, "message"});
    message.setAttr("to", "a&b'c\"<d>@x/\ty");
    message.setAttr("type", "chat");
    message.setAttr("to", "bob@x");  // replaced in place, order kept
    message.setAttr({kXmlNamespace, "lang"}, "en");
    // In text, <, & and > are escaped but quotes are not, the carriage return becomes &#13;, the
    // newline is kept and the 0x01 control character is dropped.
    message.addChild({kClient, "body"})->addText("1 < 2 & 3 > 2 'q' \"d\"\r\x01\n");
    // Passing kClient treats jabber:client as the namespace already in force, so the root carries
    // no xmlns; the xml prefix is never declared.
    EXPECT_EQ(message.str(kClient),
              "<message to='bob@x' type='chat' xml:lang='en'>"
              "<body>1 &lt; 2 &amp; 3 &gt; 2 'q' \"d\"&#13;\n</body></message>");
    XmlElement quoted({"", "a"});
    quoted.setAttr("v", "'\"&<\t\n");
    // Attribute values are single-quoted, so ' becomes &apos;; tab and newline become character
    // references.
    EXPECT_EQ(quoted.str(), "<a v='&apos;&quot;&amp;&lt;&#9;&#10;'/>");
}

TEST(XmlElement, DeclaresNamespacesWhereTheyChange)
{
    XmlElement iq({kClient, "iq"});
    XmlElement* query = iq.addChild({"pellam:serverinfo", "query"});
    query->addChild({"pellam:serverinfo", "item"});
    query->setAttr({"urn:other", "flag"}, "1");
    // The attribute from another namespace gets a generated n0 prefix, declared on its element;
    // item inherits query's default namespace.
    EXPECT_EQ(iq.str(kClient), "<iq><query xmlns='pellam:serverinfo' xmlns:n0='urn:other' n0:flag='1'><item/></query></iq>");
    // Without a namespace in force, the root declares jabber:client itself.
    EXPECT_EQ(iq.str(), "<iq xmlns='jabber:client'><query xmlns='pellam:serverinfo' xmlns:n0='urn:other' n0:flag='1'><item/></query></iq>");
}

TEST(XmlElement, FindsChildrenAndTextAndClonesDeeply)
{
    XmlElement root({"ns", "root"});
    root.addText("a");
    root.addChild({"ns", "one"})->setAttr("k", "v");
    root.addText("b");
    root.addChild({"other", "two"});
    root.addText("c");
    root.addText("d");
    // text() joins the text pieces in order and skips the children between them.
    EXPECT_EQ(root.text(), "abcd");
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.firstChild()->name().local, "one");
    EXPECT_EQ(root.firstChild({"other", "two"}), root.children()[1]);
    EXPECT_EQ(root.firstChild({"ns", "two"}), nullptr);
    EXPECT_EQ(root.firstChild()->attr("k"), "v");
    EXPECT_EQ(root.firstChild()->attr("missing"), "");
    // Only the first child carries k; root itself has no such attribute.
    EXPECT_FALSE(root.hasAttr({"", "k"}));

    auto copy = root.clone();
    const std::string before = root.str();
    EXPECT_EQ(copy->str(), before);
    copy->addChild({"ns", "three"});
    // The clone is deep: a child added to the copy leaves the original's text form unchanged.
    EXPECT_EQ(root.str(), before);
    EXPECT_EQ(before, "<root xmlns='ns'>a<one k='v'/>b<two xmlns='other'/>cd</root>");
}

}  // namespace
}  // namespace pellam::rendezvous
