varying vec2 v_texture_coord;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
varying vec3 v_eye_light_dir[2];
varying float v_fog_coord;
void main()
{
	v_texture_coord = gl_MultiTexCoord0.xy;
	v_eye_normal = gl_NormalMatrix*gl_Normal;
	vec4 eye_vertex = gl_ModelViewMatrix*gl_Vertex;
	v_eye_incident_dir = normalize(eye_vertex.xyz);
	for(int i=0; i<2; ++i)
	{
		vec4 eye_light_position = (gl_LightSource[i]).position;
		v_eye_light_dir[i] = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w);
	}
	v_fog_coord = -eye_vertex.z;
	gl_Position = gl_ProjectionMatrix*eye_vertex;
	gl_ClipVertex = eye_vertex;
}
//// fragment
uniform float horizon_limit;
uniform vec3 eye_sky_dir;
uniform vec4 sky_color;
uniform sampler2D diffuse_map;
varying vec2 v_texture_coord;
varying vec3 v_eye_normal;
varying vec3 v_eye_incident_dir;
varying vec3 v_eye_light_dir[2];
varying float v_fog_coord;
void main()
{
	vec4 diffuse_sample = texture2D(diffuse_map, v_texture_coord);
	vec3 n_eye_normal = normalize(v_eye_normal);
	vec3 rgb_light_diffuse = vec3(0.0);
	for(int i=0; i<2; ++i)
	{
		rgb_light_diffuse += max(dot(n_eye_normal, normalize(v_eye_light_dir[i])), 0.0)*(gl_LightSource[i]).diffuse.rgb;
	}
	vec3 rgb_light_specular = vec3(0.0);
	for(int i=0; i<2; ++i)
	{
		rgb_light_specular += pow(max(dot(normalize(v_eye_light_dir[i]-v_eye_incident_dir), n_eye_normal), 0.0), gl_FrontMaterial.shininess)*(gl_LightSource[i]).specular.rgb;
	}
	vec4 incoming_color = vec4((((gl_LightModel.ambient.rgb+(dot(n_eye_normal, eye_sky_dir)*0.5+0.5)*sky_color.rgb)*gl_FrontMaterial.ambient.rgb*diffuse_sample.rgb)+(rgb_light_diffuse*gl_FrontMaterial.diffuse.rgb*diffuse_sample.rgb)+((rgb_light_specular+pow((1.0-pow(clamp(dot(reflect(v_eye_incident_dir, n_eye_normal), eye_sky_dir)-horizon_limit, -1.0, 0.0), 2.0)), gl_FrontMaterial.shininess/2.0)*sky_color.rgb)*gl_FrontMaterial.specular.rgb)), (gl_FrontMaterial.diffuse.a*diffuse_sample.a));
	gl_FragColor = vec4(mix(gl_Fog.color.rgb, incoming_color.rgb, exp(-v_fog_coord*gl_Fog.density)), incoming_color.a);
}
