// The standard labels of the device contact store and the service names of
// instant-message addresses and social profiles. A standard label is stored
// as its word wrapped in "_$!<" and ">!$_"; any other label text is a custom
// label and is stored as it is. Service names are plain words.
#pragma once

#include <string_view>

// Labels of every kind of labeled value.
inline constexpr const char* kDevLabelHome = "_$!<Home>!$_";
inline constexpr const char* kDevLabelWork = "_$!<Work>!$_";
inline constexpr const char* kDevLabelSchool = "_$!<School>!$_";
inline constexpr const char* kDevLabelOther = "_$!<Other>!$_";

// Phone numbers.
inline constexpr const char* kDevLabelPhoneNumberMobile = "_$!<Mobile>!$_";
inline constexpr const char* kDevLabelPhoneNumberiPhone = "_$!<iPhone>!$_";
inline constexpr const char* kDevLabelPhoneNumberMain = "_$!<Main>!$_";
inline constexpr const char* kDevLabelPhoneNumberHomeFax = "_$!<HomeFAX>!$_";
inline constexpr const char* kDevLabelPhoneNumberWorkFax = "_$!<WorkFAX>!$_";
inline constexpr const char* kDevLabelPhoneNumberOtherFax = "_$!<OtherFAX>!$_";
inline constexpr const char* kDevLabelPhoneNumberPager = "_$!<Pager>!$_";

// E-mail addresses, URLs and dates.
inline constexpr const char* kDevLabelEmailiCloud = "_$!<iCloud>!$_";
inline constexpr const char* kDevLabelURLAddressHomePage = "_$!<HomePage>!$_";
inline constexpr const char* kDevLabelDateAnniversary = "_$!<Anniversary>!$_";

// Related names.
inline constexpr const char* kDevLabelContactRelationFather = "_$!<Father>!$_";
inline constexpr const char* kDevLabelContactRelationMother = "_$!<Mother>!$_";
inline constexpr const char* kDevLabelContactRelationParent = "_$!<Parent>!$_";
inline constexpr const char* kDevLabelContactRelationBrother = "_$!<Brother>!$_";
inline constexpr const char* kDevLabelContactRelationSister = "_$!<Sister>!$_";
inline constexpr const char* kDevLabelContactRelationChild = "_$!<Child>!$_";
inline constexpr const char* kDevLabelContactRelationFriend = "_$!<Friend>!$_";
inline constexpr const char* kDevLabelContactRelationSpouse = "_$!<Spouse>!$_";
inline constexpr const char* kDevLabelContactRelationPartner = "_$!<Partner>!$_";
inline constexpr const char* kDevLabelContactRelationAssistant = "_$!<Assistant>!$_";
inline constexpr const char* kDevLabelContactRelationManager = "_$!<Manager>!$_";

// Instant-message services.
inline constexpr const char* kDevInstantMessageServiceAIM = "AIM";
inline constexpr const char* kDevInstantMessageServiceFacebook = "Facebook";
inline constexpr const char* kDevInstantMessageServiceGaduGadu = "GaduGadu";
inline constexpr const char* kDevInstantMessageServiceGoogleTalk = "GoogleTalk";
inline constexpr const char* kDevInstantMessageServiceICQ = "ICQ";
inline constexpr const char* kDevInstantMessageServiceJabber = "Jabber";
inline constexpr const char* kDevInstantMessageServiceMSN = "MSN";
inline constexpr const char* kDevInstantMessageServiceQQ = "QQ";
inline constexpr const char* kDevInstantMessageServiceSkype = "Skype";
inline constexpr const char* kDevInstantMessageServiceYahoo = "Yahoo";

// Social-profile services.
inline constexpr const char* kDevSocialProfileServiceFacebook = "facebook";
inline constexpr const char* kDevSocialProfileServiceFlickr = "flickr";
inline constexpr const char* kDevSocialProfileServiceLinkedIn = "linkedin";
inline constexpr const char* kDevSocialProfileServiceMySpace = "myspace";
inline constexpr const char* kDevSocialProfileServiceSinaWeibo = "sinaweibo";
inline constexpr const char* kDevSocialProfileServiceTencentWeibo = "tencentweibo";
inline constexpr const char* kDevSocialProfileServiceTwitter = "twitter";
inline constexpr const char* kDevSocialProfileServiceYelp = "yelp";
inline constexpr const char* kDevSocialProfileServiceGameCenter = "gamecenter";

// The English word the device's own screens show for a standard label
// ("_$!<Mobile>!$_" -> "mobile", "_$!<HomeFAX>!$_" -> "home fax"); nullptr
// for any other text.
const char* dev_standard_label_text(std::string_view label);
// The standard label shown as that word; nullptr for any other word.
const char* dev_standard_label_for_text(std::string_view text);
